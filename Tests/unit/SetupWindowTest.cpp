// The setup assistant's window and navigator: the stored step, the buttons,
// Return, the speech-model step held back until a download ends, and what
// closing, finishing and quitting record.

#include "engine/Controller.h"
#include "engine/ModelManager.h"
#include "engine/Models.h"
#include "fakes/FakePlatform.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/TestEnvironment.h"
#include "unit/ControllerFixture.h"
#include "windows/MainWindow.h"
#include "windows/WindowAccessibility.h"
#include "windows/setup/SetupNavigator.h"
#include "windows/setup/SetupView.h"
#include "windows/setup/SetupWindowController.h"
#include "windows/theme/ThemeLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// The step stored under the navigator's key, or nullopt when none is stored.
std::optional<std::int64_t> storedStep() {
    return UserDefaults::standard().get<std::int64_t>(SetupNavigator::stepSetting.key);
}

// nullopt when setupCompleted was never written, which tests keep apart from false.
std::optional<bool> completed() {
    return UserDefaults::standard().get<bool>(Controller::setupCompletedSetting.key);
}

class SetupWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::install();
        wipeUserData();
    }
    // Closes the assistant and hides the main window, so the shared controllers carry no open
    // window into the next test; processEvents lets pending events run before the data is wiped.
    void TearDown() override {
        if (SetupView* window = controller().window())
            window->close();
        if (QWidget* main = MainWindowController::shared().window())
            main->hide();
        QApplication::processEvents();
        wipeUserData();
    }

    // The assistant's controller is one shared instance for all tests, which is why TearDown must
    // close its window.
    static SetupWindowController& controller() { return SetupWindowController::shared(); }

    // The assistant opened as the program's start opens it, at `step`.
    SetupView& openAt(std::int64_t step) {
        // The step is stored before show so the window opens at it; window() is dereferenced
        // unchecked, so show must have created it.
        UserDefaults::standard().set(SetupNavigator::stepSetting.key, step);
        controller().show(false);
        return *controller().window();
    }

    // Return goes to the window itself and is handled by whichever button is default.
    static void pressReturn(SetupView& view) { QTest::keyClick(&view, Qt::Key_Return); }
};

// One stored step value, with the expected caption, how many of the 8 list entries are filled, and
// whether Back and the finish button show.
struct StepRow {
    const char* name;
    friend void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t stored;
    const char* caption;
    int filled;
    bool back;
    bool finish;
};

class SetupStepTest : public SetupWindowTest, public ::testing::WithParamInterface<StepRow> {};

// Out-of-range values are clamped for display only: -3 shows step 1 and 12 shows step 8, while the
// stored value stays as it was.
TEST_P(SetupStepTest, TheStoredStepIsShownWithinTheList) {
    SetupView& view = openAt(GetParam().stored);
    EXPECT_EQ(view.caption()->text(), QString::fromUtf8(GetParam().caption));
    int filled = 0;
    // filled(i, current) decides each list entry; by the rows, current step 2 fills 3 entries and
    // step 7 fills all 8.
    for (int i = 0; i < 8; ++i)
        filled += SetupNavigator::filled(i, view.step()) ? 1 : 0;
    EXPECT_EQ(filled, GetParam().filled);
    EXPECT_EQ(view.backButton()->isVisibleTo(&view), GetParam().back);
    EXPECT_EQ(view.nextButton()->isVisibleTo(&view), !GetParam().finish);
    EXPECT_EQ(view.finishButton()->isVisibleTo(&view), GetParam().finish);
    // Showing does not rewrite what is stored.
    EXPECT_EQ(storedStep(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupStepTest,
    ::testing::Values(StepRow{"Negative", -3, "Schritt 1 von 8 · Willkommen", 1, false, false},
                      StepRow{"First", 0, "Schritt 1 von 8 · Willkommen", 1, false, false},
                      StepRow{"Appearance", 2, "Schritt 3 von 8 · Erscheinungsbild", 3, true, false},
                      StepRow{"Last", 7, "Schritt 8 von 8 · Kurze Tour", 8, true, true},
                      StepRow{"BeyondTheLast", 12, "Schritt 8 von 8 · Kurze Tour", 8, true, true}),
    RowName());

// Opened from the start, the window is a top-level of fixed size 680 by 600 with no minimize
// button, and the app switches to the regular activation policy.
TEST_F(SetupWindowTest, TheWindowIsAFixedTitledWindowAtTheStart) {
    controller().show(false);
    SetupView* window = controller().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("sag-werk einrichten"));
    EXPECT_EQ(window->minimumSize(), QSize(680, 600));
    EXPECT_EQ(window->maximumSize(), QSize(680, 600));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(MainWindowController::activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(window->caption()->text(), QStringLiteral("Schritt 1 von 8 · Willkommen"));
}

// Screen readers announce a window by the window role, not a plain widget's.
TEST_F(SetupWindowTest, TitledWindowsAreWindowsOnTheAccessibilityBus) {
    // The static makes installWindowAccessibility run once per test process, however often this
    // test runs.
    static const bool installed = (installWindowAccessibility(), true);
    (void)installed;
    controller().show(false);
    QWidget plainWindow(nullptr, Qt::Window);
    QDialog dialog;
    QWidget child(&plainWindow);
    struct Row {
        const char* name;
        QObject* object;
        QAccessible::Role role;
    };
    // The setup window and a plain top-level widget both report Window, a QDialog reports Dialog,
    // and a child widget reports Client.
    for (const Row& row :
         {Row{"setup", controller().window(), QAccessible::Window},
          Row{"main", &plainWindow, QAccessible::Window}, Row{"dialog", &dialog, QAccessible::Dialog},
          Row{"child", &child, QAccessible::Client}}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row.object);
        ASSERT_TRUE(iface) << row.name;
        EXPECT_EQ(iface->role(), row.role) << row.name;
    }
}

// Next, Return and Back each move one step and store it; two Backs from step 2 reach 0, where Back
// hides.
TEST_F(SetupWindowTest, ButtonsMoveOneStepAndStoreItAndEachVisitBuildsTheStepAnew) {
    SetupView& view = openAt(0);
    QPointer<QWidget> first = view.stepView();
    view.nextButton()->click();
    EXPECT_EQ(storedStep(), 1);
    EXPECT_EQ(view.caption()->text(), QStringLiteral("Schritt 2 von 8 · Berechtigungen"));
    pressReturn(view);
    EXPECT_EQ(storedStep(), 2);
    view.backButton()->click();
    view.backButton()->click();
    EXPECT_EQ(storedStep(), 0);
    EXPECT_FALSE(view.backButton()->isVisibleTo(&view));
    // Step views go away through deferred deletion, so the QPointer clears only once
    // DeferredDelete events are sent.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the first step's view was kept";
    EXPECT_TRUE(view.stepView());
}

// show(true) on an open window only raises it, leaving step and stored step at 3; once the window
// is closed, show(true) builds a new window at step 0 and stores 0.
TEST_F(SetupWindowTest, ShowFromTheStartOnlyRaisesAnOpenAssistant) {
    SetupView& view = openAt(3);
    controller().show(true);
    EXPECT_EQ(controller().window(), &view);
    EXPECT_EQ(view.step(), 3);
    EXPECT_EQ(storedStep(), 3);

    view.close();
    controller().show(true);
    ASSERT_TRUE(controller().window());
    EXPECT_NE(controller().window(), &view);
    EXPECT_EQ(controller().window()->step(), 0);
    EXPECT_EQ(storedStep(), 0);
}

struct CloseRow {
    const char* name;
    friend void PrintTo(const CloseRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t step;
    std::optional<bool> completed;
};

class SetupCloseTest : public SetupWindowTest, public ::testing::WithParamInterface<CloseRow> {};

// Closing before step 2 leaves setupCompleted unwritten, and from step 2 on it stores true. Either
// way the stored step stays, the controller drops the window and deletes it, and the policy falls
// back to accessory.
TEST_P(SetupCloseTest, ClosingCountsAsDoneFromTheAppearanceStepOn) {
    SetupView& view = openAt(GetParam().step);
    QPointer<SetupView> window(&view);
    view.close();
    EXPECT_EQ(completed(), GetParam().completed);
    EXPECT_EQ(storedStep(), GetParam().step);
    EXPECT_EQ(controller().window(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the closed window was kept";
    // Polled for up to 1000 ms, since the policy change may come after close returns.
    EXPECT_TRUE(eventually(
        [] { return MainWindowController::activationPolicy() == ActivationPolicy::accessory; }, 1000));
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupCloseTest,
                         ::testing::Values(CloseRow{"Welcome", 0, std::nullopt},
                                           CloseRow{"Permissions", 1, std::nullopt},
                                           CloseRow{"Appearance", 2, true}, CloseRow{"Tour", 7, true}),
                         RowName());

TEST_F(SetupWindowTest, QuittingClosesTheWindowWithoutCountingItAsDone) {
    openAt(3);
    // Quit from inside the application's loop, as the program does: a Quit
    // event sent with no loop running leaves the thread marked as quitting,
    // and every later modal loop (a message box's) would return at once. The
    // program lives on without windows, so closing the last one quits nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    // The zero timer queues quit so it runs after exec has started the loop, which then returns.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(true);
    // The window is gone or hidden, yet neither completion nor the stored step was written.
    EXPECT_FALSE(controller().window() && controller().window()->isVisible());
    EXPECT_EQ(completed(), std::nullopt);
    EXPECT_EQ(storedStep(), 3);
    // The loop goes on after all (a test's does): closing counts again.
    QApplication::processEvents();
    // Closing at step 2 after the loop stores completion again, so the quit did not stick.
    openAt(2).close();
    EXPECT_EQ(completed(), true);
}

// At step 7 the finish button is default, so Return finishes: completion stored, stored step
// removed, window dropped, main window shown with the regular policy.
TEST_F(SetupWindowTest, LosGehtsFinishesAndALaterAssistantStartsAtTheWelcome) {
    SetupView& view = openAt(7);
    EXPECT_TRUE(view.finishButton()->isDefault());
    pressReturn(view);
    EXPECT_EQ(completed(), true);
    EXPECT_EQ(storedStep(), std::nullopt);
    EXPECT_EQ(controller().window(), nullptr);
    ASSERT_TRUE(MainWindowController::shared().window());
    EXPECT_TRUE(MainWindowController::shared().window()->isVisible());
    EXPECT_EQ(MainWindowController::activationPolicy(), ActivationPolicy::regular);

    // Opened again from the settings page.
    controller().show(true);
    ASSERT_TRUE(controller().window());
    EXPECT_EQ(controller().window()->caption()->text(), QStringLiteral("Schritt 1 von 8 · Willkommen"));
}

// --- The speech-model step ---------------------------------------------------

// The model repository: each file held back until the gate opens.
class Repository : public HttpStandIn {
public:
    explicit Repository(QByteArray body)
        : body_(std::move(body)) {
        // Serves every /files/<name> path with the same body after recording the path. waitAtGate
        // holds each request until openGate, so a download stays in progress for as long as the
        // test needs.
        server.Get(R"(/files/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            waitAtGate();
            response.set_content(body_.toStdString(), "application/octet-stream");
        });
        // Started only after the route is registered.
        start();
    }

private:
    QByteArray body_;
};

class SetupModelStepTest : public SetupWindowTest {
protected:
    // Both catalogue entries take the one body's length and SHA-256 hex digest, so either matches
    // what the repository serves; the base URL points ModelManager at the local repository.
    void SetUp() override {
        SetupWindowTest::SetUp();
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        first = {QStringLiteral("first.bin"), QStringLiteral("Erstes"), QString(), body.size(), digest};
        second = {QStringLiteral("second.bin"), QStringLiteral("Zweites"), QString(), body.size(), digest};
        WhisperModel::replaceCatalogue({first, second});
        UserDefaults::standard().set(ModelManager::baseURLSetting.key,
                                     (repository.address() + QStringLiteral("/files/")).toStdString());
    }
    void TearDown() override {
        // The gate opens first so no request stays blocked, then TearDown waits up to 5 s for the
        // progress list to empty before the window and catalogue are cleared.
        repository.openGate();
        eventually([] { return ModelManager::shared().progress().isEmpty(); }, 5000);
        SetupWindowTest::TearDown();
        WhisperModel::replaceCatalogue({});
    }

    // Held back means both at once: Weiter disabled and the hint visible.
    static bool heldBack(SetupView& view) {
        return !view.nextButton()->isEnabled() && view.blockedHint()->isVisibleTo(&view);
    }

    const QByteArray body = QByteArray(64 * 1024, 'm');
    WhisperModel first;
    WhisperModel second;
    // Declared after body, so body is already built when it is passed to the repository.
    Repository repository{body};
};

// At step 4 Return does nothing while there is no model, and a running download keeps the step
// held back. Once the gate opens and the download ends, Weiter enables without further input.
TEST_F(SetupModelStepTest, WeiterIsHeldBackUntilADownloadEndsWithoutOtherInput) {
    SetupView& view = openAt(4);
    EXPECT_EQ(view.blockedHint()->text(), QStringLiteral("Bitte zuerst ein Modell laden"));
    EXPECT_TRUE(heldBack(view));
    pressReturn(view);
    EXPECT_EQ(storedStep(), 4);

    // Any model of the catalogue will do, not only the first.
    ModelManager::shared().download(second);
    // Waits until the download shows as in progress, so the next check runs mid-download.
    ASSERT_TRUE(eventually([] { return !ModelManager::shared().progress().isEmpty(); }, 5000));
    EXPECT_TRUE(heldBack(view));
    repository.openGate();
    EXPECT_TRUE(eventually([&] { return !heldBack(view); }, 5000));
    EXPECT_FALSE(view.blockedHint()->isVisibleTo(&view));

    pressReturn(view);
    EXPECT_EQ(storedStep(), 5);
    // Back on the step with a model there: nothing holds it.
    view.backButton()->click();
    EXPECT_FALSE(heldBack(view));
}

TEST_F(SetupModelStepTest, OnlyTheSpeechModelStepIsHeldBack) {
    // Steps 3 and 5 sit either side of the model step; with no model downloaded, neither is held
    // back.
    for (int step : {3, 5}) {
        SetupView& view = openAt(step);
        EXPECT_FALSE(heldBack(view)) << "step " << step;
        EXPECT_FALSE(view.blockedHint()->isVisibleTo(&view)) << "step " << step;
        view.close();
    }
}

} // namespace
} // namespace sagwerk::test
