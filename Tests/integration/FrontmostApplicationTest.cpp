// The frontmost application as the statistics record it, on the headless
// desktop: the active window's desktop entry's localised name, else its
// WM_CLASS; the program's own windows count as none.

#include "platform/linux/DesktopWorkspace.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 15000;

class FrontmostApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        environment_.set("XDG_DATA_HOME", data_.path().toLocal8Bit());
        environment_.unset("LC_ALL");
        environment_.unset("LC_MESSAGES");
        environment_.set("LANG", "de_DE.UTF-8");
    }
    void TearDown() override {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished(limitMs);
        }
    }

    void addEntry(const QString& file, const QByteArray& content) {
        ASSERT_TRUE(QDir().mkpath(data_.filePath(QStringLiteral("applications"))));
        ASSERT_TRUE(writeFile(data_.filePath(QStringLiteral("applications/") + file), content));
    }

    // Starts a program whose window becomes the active one.
    ::testing::AssertionResult startActive(const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        if (!process->waitForStarted(limitMs))
            return ::testing::AssertionFailure() << program.toStdString() << " does not start";
        const qint64 pid = process->processId();
        processes_.push_back(std::move(process));
        DesktopWindows windows;
        if (!eventually([&] { return windows.focusedProcess() == pid; }, limitMs))
            return ::testing::AssertionFailure() << program.toStdString() << "'s window never became active";
        return ::testing::AssertionSuccess();
    }

    // The input focus moves before the window manager names the new active
    // window, so the answer may lag behind the focus for a moment.
    ::testing::AssertionResult answersEventually(const QString& expected) {
        QString last;
        if (eventually(
                [&] {
                    last = workspace.frontmostApplicationName().value_or(QStringLiteral("(none)"));
                    return last == expected;
                },
                limitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "names " << last.toStdString() << ", not " << expected.toStdString();
    }

    QTemporaryDir data_;
    EnvironmentScope environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    DesktopWorkspace workspace;
};

TEST_F(FrontmostApplicationTest, NamesTheActiveWindowsApplication) {
    // The Qt program has an entry of the user's, with a German name.
    addEntry(QStringLiteral("fokusziel.desktop"),
             "[Desktop Entry]\nType=Application\nName=Focus Target\nName[de]=Fokus-Ziel\n"
             "Name[fr]=Cible\nExec=focus_target --test\nStartupWMClass=focus_target\n");
    struct Row {
        const char* name;
        QString program;
        QStringList arguments;
        QString expected;
    };
    const std::vector<Row> rows{
        // A Qt program, found by its entry's StartupWMClass.
        {"Qt", QStringLiteral(SAGWERK_FOCUS_TARGET), {}, QStringLiteral("Fokus-Ziel")},
        // Debian's entry for xterm.
        {"xterm", QStringLiteral("xterm"), {}, QStringLiteral("XTerm")},
        // A GTK program without an entry: its WM_CLASS class.
        {"GTK",
         QStringLiteral("zenity"),
         {QStringLiteral("--entry"), QStringLiteral("--text=Test")},
         QStringLiteral("Zenity")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (QStandardPaths::findExecutable(row.program).isEmpty() && !QFileInfo::exists(row.program)) {
            ADD_FAILURE() << row.program.toStdString() << " is not installed (scripts/packages.txt)";
            continue;
        }
        ASSERT_TRUE(startActive(row.program, row.arguments));
        EXPECT_TRUE(answersEventually(row.expected));
    }

    // The English name without a German one in the locale.
    environment_.set("LANG", "en_GB.UTF-8");
    ASSERT_TRUE(startActive(QStringLiteral(SAGWERK_FOCUS_TARGET), {}));
    EXPECT_TRUE(answersEventually(QStringLiteral("Focus Target")));
}

TEST_F(FrontmostApplicationTest, OurOwnWindowIsTheProgramItself) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("sag-werk"));
    window.resize(200, 100);
    window.show();
    DesktopWindows windows;
    ASSERT_TRUE(eventually(
        [&] {
            window.raise();
            window.activateWindow();
            return windows.focusedProcess() == QCoreApplication::applicationPid();
        },
        limitMs));
    // The input focus moves first; the window manager names the active window after it.
    EXPECT_TRUE(answersEventually(QGuiApplication::applicationDisplayName()));
}

} // namespace
} // namespace sagwerk::test
