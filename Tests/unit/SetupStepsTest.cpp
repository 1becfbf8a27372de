/*
 * Unit tests for the setup assistant's steps: first the StepContent helpers (when the restart hint
 * shows, the gesture and try-out texts), then the step widgets, built by SetupSteps::make or
 * constructed directly. The SetupStepsTest fixture installs the fake platform, wipes stored user
 * data, stores key code 61 as the hold key and clears the controller instance, so each step starts
 * with no controller and a known key. Permission tests set the fake's permission fields, then read
 * the step's rows and buttons, and replay desktop notices through the fake's announce and
 * background queue. The last test uses the shared controller fixture, so the key tap state comes
 * from a real controller.
 */
#include "windows/setup/SetupSteps.h"
#include "engine/DesktopStatus.h"
#include "engine/HotkeyStore.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "unit/ControllerFixture.h"
#include "windows/setup/HotkeyStep.h"
#include "windows/setup/PermissionsStep.h"
#include "windows/setup/StepContent.h"
#include "windows/setup/StepHeader.h"
#include "windows/setup/WelcomeStep.h"
#include "windows/theme/ThemeLabel.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace sagwerk::test {
namespace {

using StepContent::PermissionFlags;

// The one visible button of a step with this accessible name, or none.
QPushButton* visibleButton(QWidget* step, const QString& name) {
    // findChildren searches all descendants, not only direct children; isVisibleTo(step) is true
    // when the button would show once step is shown, so the lookup works before the step itself is
    // shown.
    for (QPushButton* button : step->findChildren<QPushButton*>())
        if (button->accessibleName() == name && button->isVisibleTo(step))
            return button;
    // Returns the first match in findChildren order, and nullptr both when no button has the name
    // and when every button with it is hidden.
    return nullptr;
}

// By these rows, showsRestartHint is true only when ax and input are both set and keyTap is false,
// whatever mic holds.
TEST(SetupStepContent, RestartHintNeedsBothKeyRightsAndAMissingTap) {
    struct Case {
        const char* what;
        PermissionFlags flags;
        bool shown;
    };
    // The designated initializers appear in the order C++20 requires, that of PermissionFlags's
    // members.
    const Case cases[] = {
        {"only the microphone missing", {.keyTap = true, .mic = false, .ax = true, .input = true}, false},
        // The microphone does not count either way.
        {"microphone and tap missing", {.keyTap = false, .mic = false, .ax = true, .input = true}, true},
        {"Accessibility but no Input Monitoring",
         {.keyTap = false, .mic = true, .ax = true, .input = false},
         false},
        {"Input Monitoring but no Accessibility",
         {.keyTap = false, .mic = true, .ax = false, .input = true},
         false},
        {"all rights, tap missing", {.keyTap = false, .mic = true, .ax = true, .input = true}, true},
        {"all rights, tap installed", {.keyTap = true, .mic = true, .ax = true, .input = true}, false},
    };
    // The row's text is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(StepContent::showsRestartHint(c.flags), c.shown) << c.what;
}

TEST(SetupStepContent, GesturesAndTryoutSentenceNameTheKey) {
    // gestures takes the key code and puts that key's name into entry 0.
    const auto gestures = StepContent::gestures(96); // F5
    EXPECT_EQ(gestures[0].key, QStringLiteral("F5 halten"));
    // Entry 3 is checked here as a fixed combination.
    EXPECT_EQ(gestures[3].key, QStringLiteral("Strg+Super+V"));
    // Key code 61, also what the fixture below stores, is named "Rechte Alt" in the sentence.
    EXPECT_EQ(StepContent::tryoutSentence(61),
              QStringLiteral("Hier ausprobieren: ins Feld klicken, Rechte Alt halten und etwas sagen."));
}

// Each test starts from a freshly installed fake platform and no stored user data, with the hold
// key set to 61 after the wipe.
class SetupStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // install() returns the platform by reference; the pointer is kept so tests can set
        // permission states and read back requests and opened panes.
        fakes = &FakePlatform::install();
        wipeUserData();
        HotkeyStore::shared().setKeyCode(61);
        // With no controller, steps see no key tap, which the restart-hint checks below rely on.
        Controller::setInstance(nullptr);
    }

    FakePlatform* fakes = nullptr;
};

// Builds each of the SetupSteps::count steps in turn and checks its header title against the list.
// At width 608, every visible word-wrapping label must get at least the height its text needs, so
// no text is cut off.
TEST_F(SetupStepsTest, EveryStepFitsTheContentWidthAndStartsWithItsHeader) {
    const QString titles[] = {
        QStringLiteral("Willkommen bei sag-werk"),
        QStringLiteral("Berechtigungen"),
        QStringLiteral("Erscheinungsbild"),
        QStringLiteral("Die Wave"),
        QStringLiteral("Spracherkennung"),
        QStringLiteral("Textglättung"),
        QStringLiteral("Deine Taste"),
        QStringLiteral("So findest du dich zurecht"),
    };
    for (int index = 0; index < SetupSteps::count; ++index) {
        // The empty second argument is the relaunch callback (see RestartButtonRelaunches); the
        // unique_ptr deletes the step at the end of each iteration.
        std::unique_ptr<QWidget> step(SetupSteps::make(index, {}));
        auto* header = step->findChild<StepHeader*>();
        ASSERT_NE(header, nullptr) << index;
        EXPECT_EQ(header->title()->text(), titles[index]);
        // Wraps rather than asking for more than the window gives it.
        EXPECT_LE(step->minimumSizeHint().width(), 608) << index;
        // heightForWidth gives the height the layout needs at that width; show and processEvents
        // let the layout settle, so labels have real geometry before they are measured.
        step->resize(608, step->heightForWidth(608));
        step->show();
        QApplication::processEvents();
        for (QLabel* label : step->findChildren<QLabel*>()) {
            // Hidden and non-wrapping labels are skipped, since only wrapped text grows taller as
            // width shrinks.
            if (!label->isVisibleTo(step.get()) || !label->wordWrap())
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << index << ": " << label->text().toStdString();
        }
    }
}

TEST_F(SetupStepsTest, WelcomeTextKeepsAnEmptyLineBetweenItsParagraphs) {
    WelcomeStep step;
    const QStringList lines = step.header()->text()->text().split(QLatin1Char('\n'));
    // Exactly three parts means the text holds two line breaks in a row: first paragraph, empty
    // line, second paragraph.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("gehen nicht ins Internet.")));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("In ein paar Schritten")));
    // Plain text: the line breaks are drawn, not swallowed as markup white space.
    EXPECT_EQ(step.header()->text()->textFormat(), Qt::PlainText);
}

// For each microphone state, row 0 must offer the matching action and caption. The fake's counters
// and DesktopStatus are reset before each step is built, so one row's state does not carry into
// the next.
TEST_F(SetupStepsTest, MicrophoneRowAsksOnlyWhileTheUserWasNeverAsked) {
    struct Case {
        MicrophoneAuthorization status;
        Permissions::Offer action;
        const char* text;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::NotDetermined, Permissions::Offer::request, "Erlauben"},
        {MicrophoneAuthorization::Denied, Permissions::Offer::openSettings, "Systemeinstellungen öffnen"},
        {MicrophoneAuthorization::Restricted, Permissions::Offer::openSettings, "Systemeinstellungen öffnen"},
        {MicrophoneAuthorization::Authorized, Permissions::Offer::granted, "Erteilt"},
    };
    for (const Case& c : cases) {
        fakes->permissions.microphoneStatus = c.status;
        fakes->permissions.accessibility = false;
        fakes->permissions.microphoneRequests = 0;
        fakes->permissions.openedPanes.clear();
        DesktopStatus::shared().reset();
        PermissionsStep step({});
        // action is read straight after construction, without showing the step.
        EXPECT_EQ(step.action(0), c.action) << c.text;
        EXPECT_EQ(StepContent::actionText(c.action), QString::fromUtf8(c.text));

        if (c.action == Permissions::Offer::request) {
            // A row's button names the right it is for.
            QPushButton* allow = visibleButton(&step, QStringLiteral("Erlauben: Mikrofon"));
            ASSERT_NE(allow, nullptr);
            // Erlauben must ask for the microphone once and open no settings pane.
            allow->click();
            EXPECT_EQ(fakes->permissions.microphoneRequests, 1);
            EXPECT_TRUE(fakes->permissions.openedPanes.empty());
        } else if (c.action == Permissions::Offer::openSettings) {
            // Two such buttons show (microphone and Accessibility), each named by its row.
            QPushButton* open = visibleButton(&step, QStringLiteral("Systemeinstellungen öffnen: Mikrofon"));
            ASSERT_NE(open, nullptr);
            // Denied and Restricted both lead to the microphone pane, and nothing is asked again.
            open->click();
            EXPECT_EQ(fakes->permissions.openedPanes, std::vector{PermissionPane::microphone});
            EXPECT_EQ(fakes->permissions.microphoneRequests, 0);
        } else {
            // Once authorized, the microphone row has no Erlauben button.
            EXPECT_EQ(visibleButton(&step, QStringLiteral("Erlauben: Mikrofon")), nullptr);
        }
    }
}

// Row 1 is Accessibility. It starts as openSettings with the hint hidden, and must turn to granted
// only after the notice is announced and the background queue is drained.
TEST_F(SetupStepsTest, ARightGrantedInTheSettingsShowsWhenTheDesktopTellsOfIt) {
    fakes->permissions.accessibility = false;
    PermissionsStep step({});
    step.show();
    EXPECT_EQ(step.action(1), Permissions::Offer::openSettings);
    EXPECT_FALSE(step.restartHint()->isVisible());

    fakes->permissions.accessibility = true;
    // Shown, the step listens to the desktop's notices; the answer comes from off the main thread.
    ASSERT_TRUE(fakes->permissions.onChange);
    fakes->permissions.announce();
    // Until the fake scheduler's background work runs, the step still shows the old answer.
    fakes->scheduler.runBackground();
    EXPECT_EQ(step.action(1), Permissions::Offer::granted);
    // No controller here, so no key tap: the restart is offered now.
    EXPECT_TRUE(step.restartHint()->isVisible());

    // Hidden, it stops listening.
    step.hide();
    // Hiding drops the subscription, so the fake no longer holds a callback into the step.
    EXPECT_FALSE(fakes->permissions.onChange);
}

TEST_F(SetupStepsTest, RestartButtonRelaunches) {
    int relaunches = 0;
    // Step 1 is the permissions step; the lambda counts how often the relaunch callback is
    // invoked.
    std::unique_ptr<QWidget> step(SetupSteps::make(1, [&relaunches] { ++relaunches; }));
    step->show();
    QPushButton* restart = visibleButton(step.get(), QStringLiteral("Jetzt neu starten"));
    ASSERT_NE(restart, nullptr);
    restart->click();
    // One click, one relaunch.
    EXPECT_EQ(relaunches, 1);
}

// HotkeyStep follows HotkeyStore live: changing the stored code updates both labels without
// rebuilding the step.
TEST_F(SetupStepsTest, ChosenKeyShowsInTheGesturesAndTheSentenceAtOnce) {
    HotkeyStep step;
    EXPECT_EQ(step.holdKey()->text(), QStringLiteral("Rechte Alt halten"));

    HotkeyStore::shared().setKeyCode(96); // F5, as the recorder stores it
    EXPECT_EQ(step.holdKey()->text(), QStringLiteral("F5 halten"));
    EXPECT_EQ(step.tryoutSentence()->text(),
              QStringLiteral("Hier ausprobieren: ins Feld klicken, F5 halten und etwas sagen."));
}

TEST_F(SetupStepsTest, TryoutFieldIsEmptyOnEveryVisit) {
    // Step 6 holds the try-out field; text typed there must not reach a newly made step.
    std::unique_ptr<QWidget> first(SetupSteps::make(6, {}));
    auto* field = first->findChild<QPlainTextEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Ausprobieren"));
    QTest::keyClicks(field, QStringLiteral("Hallo Welt"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Hallo Welt"));
    // The first step is destroyed before the second is made, as leaving the step does.
    first.reset();

    std::unique_ptr<QWidget> again(SetupSteps::make(6, {}));
    EXPECT_TRUE(again->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
}

// With the real controller: the hint follows whether its key tap is installed.
class SetupPermissionsWithControllerTest : public SharedController {};

// Uses the fake key tap's installed flag. The step is never shown, so isHidden is used rather than
// isVisible, and the hint changes only after refresh() re-reads the flags.
TEST_F(SetupPermissionsWithControllerTest, HintGoesAwayOnceTheTapIsInstalled) {
    fakes->keys.installed = false;
    PermissionsStep step({});
    EXPECT_FALSE(step.flags().keyTap);
    EXPECT_FALSE(step.restartHint()->isHidden());

    fakes->keys.installed = true;
    step.refresh();
    EXPECT_TRUE(step.flags().keyTap);
    EXPECT_TRUE(step.restartHint()->isHidden());
}

} // namespace
} // namespace sagwerk::test
