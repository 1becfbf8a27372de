// Opening the desktop's settings for a missing permission, with the programs a
// desktop may have put on the PATH (small scripts that note their start), and
// a desktop that has none: the settings page and the setup step say so.

#include "engine/Permissions.h"
#include "fakes/FakePlatform.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "stores/ConfigStore.h"
#include "stores/Toast.h"
#include "support/DesktopFixture.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "windows/MainView.h"
#include "windows/ToastOverlay.h"
#include "windows/pages/SettingsView.h"
#include "windows/setup/SetupNavigator.h"
#include "windows/setup/SetupView.h"
#include "windows/setup/SetupWindowController.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// The longest time, in milliseconds, that any `eventually` in this file polls.
constexpr int limitMs = 5000;

// A PATH of its own for the test's duration, holding only the named programs;
// each notes "name arguments" in started.log when run.
class ProgramsOnPath {
public:
    // Both variables are saved before any change, and the destructor puts both back, including a
    // desktop a test sets after this constructor has run.
    explicit ProgramsOnPath(const QStringList& programs)
        : oldPath_(qgetenv("PATH"))
        , oldDesktop_(qgetenv("XDG_CURRENT_DESKTOP")) {
        for (const QString& name : programs) {
            const QString path = folder_.filePath(name);
            // Each script appends its own name and its arguments as one line to started.log in the
            // same folder.
            writeFile(path, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n")
                                .arg(name, folder_.filePath(QStringLiteral("started.log")))
                                .toUtf8());
            // Owner-only read, write and execute, so the shell can run the script through PATH.
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The shell itself, for the scripts' first line, stays reachable by its full path.
        qputenv("PATH", folder_.path().toLocal8Bit());
    }
    ~ProgramsOnPath() {
        qputenv("PATH", oldPath_);
        qputenv("XDG_CURRENT_DESKTOP", oldDesktop_);
    }

    // `echo` ends each line with a newline, and `SkipEmptyParts` drops the empty piece after the
    // last one, so one start gives one entry.
    QStringList started() const {
        return QString::fromUtf8(readFile(folder_.filePath(QStringLiteral("started.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Declared before the saved values, so it is built first; the destructor's body restores the
    // environment before the folder is removed.
    QTemporaryDir folder_;
    QByteArray oldPath_;
    QByteArray oldDesktop_;
};

TEST(PermissionSettingsTest, TheDesktopsOwnSettingsComeFirstThenTheMixerForTheMicrophone) {
    struct Case {
        const char* name;
        QStringList installed;
        const char* desktop;
        Permissions::Pane pane;
        QString started; // empty: nothing can open it
    };
    // The desktop's own settings program is chosen over the mixer when both are installed.
    const QStringList all{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                          QStringLiteral("pavucontrol")};
    const Case cases[] = {
        {"GNOME's own", all, "GNOME", Permissions::Pane::microphone,
         QStringLiteral("gnome-control-center sound")},
        {"KDE's own", all, "KDE", Permissions::Pane::microphone,
         QStringLiteral("systemsettings kcm_pulseaudio")},
        {"KDE's own for accessibility", all, "KDE", Permissions::Pane::accessibility,
         QStringLiteral("systemsettings kcm_access")},
        {"another desktop's settings before the mixer",
         {QStringLiteral("pavucontrol"), QStringLiteral("systemsettings")},
         "openbox",
         Permissions::Pane::microphone,
         QStringLiteral("systemsettings kcm_pulseaudio")},
        {"the mixer for the microphone",
         {QStringLiteral("pavucontrol")},
         "XFCE",
         Permissions::Pane::microphone,
         QStringLiteral("pavucontrol --tab=4")},
        {"no mixer for input monitoring",
         {QStringLiteral("pavucontrol")},
         "XFCE",
         Permissions::Pane::inputMonitoring,
         QString()},
        {"nothing at all", {}, "GNOME", Permissions::Pane::microphone, QString()},
    };
    // Each case builds its own PATH, which is restored at the end of the iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramsOnPath path(c.installed);
        // Set after `path` has saved the old value, so the destructor restores the desktop too.
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        DesktopPermissions permissions;
        // `openPane` has to report success exactly when the case expects a program to start.
        EXPECT_EQ(permissions.openPane(c.pane), !c.started.isEmpty());
        if (c.started.isEmpty()) {
            // A short wait, so a program started late would show up in the log before the
            // emptiness check.
            QTest::qWait(100);
            EXPECT_EQ(path.started(), QStringList());
        } else {
            EXPECT_TRUE(eventually([&] { return !path.started().isEmpty(); }, limitMs));
            // Exactly one program started, with exactly the expected arguments.
            EXPECT_EQ(path.started(), QStringList{c.started});
        }
    }
}

// The real desktop permission code runs with an empty PATH, so no settings program can be found.
class NoSettingsProgramTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        // No microphone: the real probe finds the permission missing.
        changePlatform([&](Platform& p) { p.permissions = &permissions; });
    }
    // The setup window is closed, and its close processed, before the fixture's own teardown.
    void TearDown() override {
        if (SetupView* window = SetupWindowController::shared().window())
            window->close();
        QApplication::processEvents();
        DesktopFixture::TearDown();
    }

    // Returns placeholder text when there is no overlay, so the failure message still says
    // something.
    static QString toastOn(QWidget* window) {
        auto* toast = window->findChild<ToastOverlay*>();
        return toast ? toast->message() : QStringLiteral("(kein Toast)");
    }

    DesktopPermissions permissions;
    // An empty program list: the PATH holds only an empty folder for the whole test.
    ProgramsOnPath nothing{{}};
};

TEST_F(NoSettingsProgramTest, OpeningTheMicrophoneSettingsSaysWhatToDoAndLogs) {
    // Both buttons must show this same hint as a toast.
    const QString hint = Permissions::noSettingsHint(Permissions::Pane::microphone);
    const QString logLine = QStringLiteral(
        "sag-werk: Einstellungen nicht zu öffnen (Privacy_Microphone): kein Einstellungsprogramm gefunden");

    // The settings page's "Öffnen".
    {
        // In its own block, so the main window is gone before the setup window opens.
        MainView view;
        view.setPage(Page::settings);
        view.resize(980, 660);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* page = qobject_cast<SettingsView*>(view.currentPage());
        ASSERT_NE(page, nullptr);
        QPushButton* open = page->permissionRow(Permissions::Pane::microphone).open;
        // The button has to be visible within the page before a click on it means anything.
        ASSERT_TRUE(open->isVisibleTo(page));
        // A toast of an earlier test may still be up: what counts is a new one.
        const int toasts = Toast::shared().generation();
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_TRUE(eventually(
            [&] { return Toast::shared().generation() > toasts && toastOn(&view) == hint; }, limitMs))
            << toastOn(&view).toStdString();
        // Exactly one log line, naming the pane and the reason.
        EXPECT_EQ(fakes->systemLog, std::vector<QString>{logLine});
    }

    // The setup's permission step, in the setup window.
    fakes->systemLog.clear();
    // The stored step makes the setup window open at the permission step.
    UserDefaults::standard().set(SetupNavigator::stepSetting.key, 1);
    SetupWindowController::shared().show(false);
    SetupView* setup = SetupWindowController::shared().window();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
    QPushButton* open = nullptr;
    // `!open` keeps the first visible match, so later buttons with the same text are ignored.
    for (QPushButton* button : setup->findChildren<QPushButton*>())
        if (!open && button->text() == QStringLiteral("Systemeinstellungen öffnen") &&
            button->isVisibleTo(setup))
            open = button; // the microphone's, the first row
    ASSERT_NE(open, nullptr);
    // The generation is read again, so only a toast raised by this click counts.
    const int toasts = Toast::shared().generation();
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(
        eventually([&] { return Toast::shared().generation() > toasts && toastOn(setup) == hint; }, limitMs))
        << toastOn(setup).toStdString();
    EXPECT_EQ(fakes->systemLog, std::vector<QString>{logLine});
}

} // namespace
} // namespace sagwerk::test
