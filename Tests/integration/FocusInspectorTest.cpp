// The focus test over AT-SPI in the headless desktop: a real Qt program with
// accessibility on, the real registry, and no accessibility bus at all.

#include "FocusTargetProcess.h"

#include "engine/FocusInspector.h"
#include "platform/Platform.h"
#include "platform/linux/AtspiFocusProbe.h"
#include "support/WriterWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <atspi/atspi-constants.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <ostream>

namespace sagwerk::FocusInspector {
// Readable failures.
inline void PrintTo(Result result, std::ostream* out) {
    *out << (result == Result::text ? "text" : result == Result::notText ? "notText" : "unknown");
}
} // namespace sagwerk::FocusInspector

namespace sagwerk::test {
namespace {

using Result = FocusInspector::Result;

class FocusInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        previous_ = platform();
        use(std::make_unique<AtspiFocusProbe>());
    }
    void TearDown() override { setPlatform(previous_); }

    void use(std::unique_ptr<AtspiFocusProbe> probe) {
        probe_ = std::move(probe);
        Platform p = previous_;
        p.focus = probe_.get();
        setPlatform(p);
    }

    std::unique_ptr<AtspiFocusProbe> probe_;

private:
    Platform previous_;
};

// The AT-SPI roles the probe reads, in the program's terms: text is a field
// only while editable, a menu is a menu bar's item or a submenu by its
// parent, and a role the table does not know is `other`, never a role the
// focus test would act on.
TEST(FocusRoleTest, AtspiRolesInTheProgramsTerms) {
    struct Row {
        const char* name;
        unsigned role;
        bool editable;
        unsigned parentRole;
        FocusRole expected;
    };
    const Row rows[] = {
        {"entry", ATSPI_ROLE_ENTRY, true, ATSPI_ROLE_FILLER, FocusRole::textField},
        {"password", ATSPI_ROLE_PASSWORD_TEXT, true, ATSPI_ROLE_FILLER, FocusRole::textField},
        {"editable terminal", ATSPI_ROLE_TERMINAL, true, ATSPI_ROLE_FILLER, FocusRole::textArea},
        {"read-only text", ATSPI_ROLE_TEXT, false, ATSPI_ROLE_FILLER, FocusRole::other},
        {"toggle button", ATSPI_ROLE_TOGGLE_BUTTON, false, ATSPI_ROLE_FILLER, FocusRole::button},
        {"tab", ATSPI_ROLE_PAGE_TAB, false, ATSPI_ROLE_PAGE_TAB_LIST, FocusRole::radioButton},
        {"menu of the menu bar", ATSPI_ROLE_MENU, false, ATSPI_ROLE_MENU_BAR, FocusRole::menuBarItem},
        {"submenu", ATSPI_ROLE_MENU, false, ATSPI_ROLE_MENU, FocusRole::menuItem},
        {"web document", ATSPI_ROLE_DOCUMENT_WEB, false, ATSPI_ROLE_FRAME, FocusRole::other},
        {"no role", ATSPI_ROLE_INVALID, false, ATSPI_ROLE_INVALID, FocusRole::other},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AtspiFocusProbe::roleOf(row.role, row.editable, row.parentRole), row.expected) << row.name;
}

TEST_F(FocusInspectorTest, TellsTheTextFieldFromTheButtonAndTheList) {
    FocusTargetProcess target;
    ASSERT_TRUE(target.started());
    struct Row {
        QByteArray widget;
        Result expected;
        FocusRole role;
        bool settable;
    };
    const std::vector<Row> rows{
        {"edit", Result::text, FocusRole::textArea, true},
        {"button", Result::notText, FocusRole::button, false},
        {"list", Result::notText, FocusRole::list, false},
        {"edit", Result::text, FocusRole::textArea, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widget.toStdString());
        ASSERT_TRUE(target.focus(row.widget));
        // The program registers with the accessibility registry shortly after
        // its start; from then on the answer is immediate.
        EXPECT_TRUE(eventually([&] { return FocusInspector::check() == row.expected; }));
        const auto element = probe_->focusedElement();
        ASSERT_TRUE(element.has_value());
        EXPECT_EQ(element->role, row.role);
        EXPECT_EQ(element->valueSettable, row.settable);
    }
}

// Our own windows answer in-process: over the bus, our own blocked main
// thread would have to answer.
TEST_F(FocusInspectorTest, AnswersForItsOwnWindows) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Knopf"));
    // A combo box nobody types into is a picker; one with a field takes text.
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Deutsch"), QStringLiteral("Englisch")});
    auto* field = new QComboBox;
    field->setEditable(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{edit, button, picker, field})
        layout->addWidget(widget);
    window.show();
    struct Row {
        const char* name;
        QWidget* widget;
        Result expected;
    };
    for (const auto& [name, widget, expected] :
         {Row{"line edit", edit, Result::text}, Row{"button", button, Result::notText},
          Row{"picker", picker, Result::notText}, Row{"combo box with a field", field, Result::text}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(eventually([&] {
            window.activateWindow();
            widget->setFocus();
            return window.isActiveWindow() && QApplication::focusWidget() == widget;
        }));
        EXPECT_EQ(FocusInspector::check(), expected);
    }
}

// Writer's document is a paragraph inside a container that manages its
// descendants, among some 800 objects: a walk through the tree neither
// reaches it nor ends in time. What Writer announced finds it at once, and
// so does Writer's own search when nothing was announced to this probe (the
// focus was set before it listened). Each answer belongs to the process of
// the focused window, not to the application that announced last.
TEST_F(FocusInspectorTest, FindsWritersDocumentAsTextAndItsToolbarAsNone) {
    WriterWindow writer;
    ASSERT_TRUE(writer.start(6 * limitMs)) << writer.error().toStdString();
    FocusTargetProcess target;
    ASSERT_TRUE(target.started());

    const auto timed = [&](const char* what) {
        const auto start = std::chrono::steady_clock::now();
        const Result result = FocusInspector::check();
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::cout << "[ focus    ] " << what << ": " << took.count() / 1000.0 << " ms\n";
        return result;
    };
    // Activated through its window, as a click does.
    const auto toWriter = [&] { return writer.activate(limitMs); };
    ASSERT_TRUE(target.focus("button"));
    ASSERT_TRUE(eventually([] { return FocusInspector::check() == Result::notText; }));

    ASSERT_TRUE(toWriter());
    EXPECT_EQ(timed("document, announced"), Result::text);
    const auto element = probe_->focusedElement();
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(element->role, FocusRole::textArea);

    ASSERT_TRUE(writer.focusToolbar(limitMs));
    EXPECT_EQ(timed("toolbar, announced"), Result::notText);
    ASSERT_TRUE(target.focus("button"));
    EXPECT_TRUE(eventually([] { return FocusInspector::check() == Result::notText; }));
    ASSERT_TRUE(target.focus("edit"));
    EXPECT_TRUE(eventually([] { return FocusInspector::check() == Result::text; }));

    ASSERT_TRUE(toWriter());
    ASSERT_TRUE(writer.focusDocument(limitMs));
    for (const bool toolbar : {false, true}) {
        SCOPED_TRACE(toolbar ? "toolbar" : "document");
        if (toolbar) {
            ASSERT_TRUE(writer.focusToolbar(limitMs));
        }
        // A probe that heard nothing of it.
        use(std::make_unique<AtspiFocusProbe>());
        EXPECT_EQ(timed(toolbar ? "toolbar, searched" : "document, searched"),
                  toolbar ? Result::notText : Result::text);
        EXPECT_EQ(timed(toolbar ? "toolbar, again" : "document, again"),
                  toolbar ? Result::notText : Result::text);
    }
}

TEST_F(FocusInspectorTest, UnknownWithoutAnAccessibilityBus) {
    FocusTargetProcess target;
    ASSERT_TRUE(target.started());
    ASSERT_TRUE(target.focus("edit"));
    ASSERT_TRUE(eventually([] { return FocusInspector::check() == Result::text; }));

    // A session bus of its own that offers no accessibility bus.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("session.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
)")
            .arg(dir.filePath(QStringLiteral("bus")))
            .toUtf8());
    config.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(limitMs));
    ASSERT_TRUE(eventually([&] { return daemon.canReadLine(); })) << "the private bus did not start";
    const QString busWithoutAccessibility = QString::fromUtf8(daemon.readLine().trimmed());

    for (const QString& address : {busWithoutAccessibility, QStringLiteral("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address.toStdString());
        use(std::make_unique<AtspiFocusProbe>(address));
        EXPECT_FALSE(probe_->isTrusted());
        EXPECT_EQ(FocusInspector::check(), Result::unknown);
    }
    daemon.kill();
    daemon.waitForFinished(limitMs);
}

// An application that does not answer must not hold the dictation up: the
// bus's own timeout would be 25 s.
TEST_F(FocusInspectorTest, UnknownWhenTheApplicationDoesNotAnswer) {
    FocusTargetProcess target;
    ASSERT_TRUE(target.started());
    ASSERT_TRUE(target.focus("edit"));
    ASSERT_TRUE(eventually([] { return FocusInspector::check() == Result::text; }));

    const auto pid = static_cast<pid_t>(target.pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const Result result = FocusInspector::check();
    const qint64 elapsed = timer.elapsed();
    ::kill(pid, SIGCONT);
    EXPECT_EQ(result, Result::unknown);
    EXPECT_LT(elapsed, 2000);
}

} // namespace
} // namespace sagwerk::test
