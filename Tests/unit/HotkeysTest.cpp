/*
 * Tests the hotkey name table, the HotkeyStore that stores the chosen code and decides which
 * presses reach the gestures, GlobalHotkeys registration through the fake grabber, and the
 * controller's paste-last shortcut. Store tests run against wiped UserDefaults and build fresh
 * HotkeyStore instances to show what was read back from storage. GlobalHotkeys callbacks are
 * posted and only run once the fake scheduler is drained, which lets the tests order a press
 * against unregistering. The paste-last tests use the RunningController fixture, whose fakes
 * record what the controller pasted, beeped, recorded or showed.
 */
#include "unit/ControllerFixture.h"

#include "engine/GlobalHotkeys.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(HotkeyNames, ModifiersFunctionKeysAndOthers) {
    struct Row {
        std::int64_t code;
        const char* name;
    };
    // Codes outside both tables, such as 0 and 53, get a name built from "Taste" and the decimal
    // code.
    for (const Row& row : {Row{61, "Rechte Alt"}, Row{58, "Linke Alt"}, Row{55, "Linke Super"},
                           Row{62, "Rechte Strg"}, Row{56, "Linke ⇧"}, Row{63, "Fn"}, Row{122, "F1"},
                           Row{64, "F17"}, Row{90, "F20"}, Row{0, "Taste 0"}, Row{53, "Taste 53"}})
        EXPECT_EQ(Hotkey::name(row.code), QString::fromUtf8(row.name)) << row.code;
    // Nine modifiers and twenty function keys in all.
    EXPECT_EQ(Hotkey::modifiers().size(), 9u);
    EXPECT_EQ(Hotkey::functionKeys().size(), 20u);
}

class HotkeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::install();
        wipeUserData();
    }
};

TEST_F(HotkeyStoreTest, ReadsAnIntegerAndFallsBackToRightOption) {
    EXPECT_EQ(HotkeyStore().keyCode(), 61);
    // A stored string, even "96", is not taken as a code, so the fallback 61 is read.
    UserDefaults::standard().set("hotkeyKeyCode", "96");
    EXPECT_EQ(HotkeyStore().keyCode(), 61);
    UserDefaults::standard().set("hotkeyKeyCode", 96);
    EXPECT_EQ(HotkeyStore().keyCode(), 96);
}

TEST_F(HotkeyStoreTest, ANewKeyIsPublishedAndStored) {
    HotkeyStore store;
    QSignalSpy published(&store, &HotkeyStore::keyCodeChanged);
    store.setKeyCode(105);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 105);
    // A fresh store reads 105, so setKeyCode wrote it to storage.
    EXPECT_EQ(HotkeyStore().keyCode(), 105);
}

TEST_F(HotkeyStoreTest, AKeySetByAnObserverOfAnotherIsTheOneStored) {
    HotkeyStore store;
    // The observer calls setKeyCode again from inside keyCodeChanged; the nested 96 must win both
    // in memory and in storage, so nothing the outer call does after emitting may put 105 back.
    QObject::connect(&store, &HotkeyStore::keyCodeChanged, &store, [&] {
        if (store.keyCode() == 105)
            store.setKeyCode(96);
    });
    store.setKeyCode(105);
    EXPECT_EQ(store.keyCode(), 96);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 96);
}

// The key watcher hears a press on its own path, before or after the key
// recorder takes it; the taken press and its release never reach the gestures.
TEST_F(HotkeyStoreTest, APressTheRecorderTookIsKeptFromTheGestures) {
    // reaches is the expected reachesGestures result for the taken code 105 at that step.
    struct Step {
        enum { listen, stop, take, press, release } what;
        double time;
        bool reaches = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // While listening every press is held back, as in the first two rows. Once a take happens, the
    // taken press and its release stay held back even when the watcher hears the press later (9.99
    // against a take at 10). The rows with a whole tap before the take show that later presses
    // pass. Listening again clears the take.
    const Case cases[] = {
        // Times are when the key went down or up, not when the watcher hears it.
        {"the recorder first",
         {{Step::listen, 0},
          {Step::take, 10},
          {Step::press, 9.99},
          {Step::release, 10.2},
          {Step::press, 11, true}}},
        {"the watcher first",
         {{Step::listen, 0},
          {Step::press, 10},
          {Step::take, 10.01},
          {Step::release, 10.2},
          {Step::press, 11, true}}},
        {"a tap over before the recorder saw it",
         {{Step::listen, 0},
          {Step::press, 10},
          {Step::release, 10.02},
          {Step::take, 10.03},
          {Step::press, 12, true},
          {Step::release, 12.5, true}}},
        {"a new press soon after a tap the watcher heard whole before the take",
         {{Step::listen, 0},
          {Step::press, 10},
          {Step::release, 10.02},
          {Step::take, 10.03},
          {Step::press, 10.4, true},
          {Step::release, 10.6, true}}},
        {"listening again forgets the take",
         {{Step::listen, 0},
          {Step::take, 10},
          {Step::listen, 10.1},
          {Step::stop, 10.15},
          {Step::press, 10.2, true},
          {Step::release, 10.3, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyStore store;
        for (const Step& step : c.steps) {
            switch (step.what) {
            case Step::listen:
                store.setCapturing(true);
                break;
            case Step::stop:
                store.setCapturing(false);
                break;
            case Step::take:
                // The take records code 105 and the time before capturing ends, in the order the
                // recorder uses.
                store.notePressTaken(105, step.time);
                store.setCapturing(false);
                break;
            case Step::press:
            case Step::release:
                EXPECT_EQ(store.reachesGestures(105, step.what == Step::press, step.time), step.reaches)
                    << step.time;
                // Another key is not the taken one.
                EXPECT_EQ(store.reachesGestures(61, step.what == Step::press, step.time),
                          !store.isCapturing())
                    << step.time;
                break;
            }
        }
    }
}

class GlobalHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
    // Only after the fakes are in: the shared instance keeps the grabber it first finds.
    GlobalHotkeys& hotkeys() { return GlobalHotkeys::shared(); }
};

TEST_F(GlobalHotkeysTest, RegisteringAgainReplacesTheRegistration) {
    std::vector<int> ran;
    using Action = GlobalHotkeys::Action;
    // Registering the same action twice keeps one grab, and the fake records one release, with
    // value 1.
    ASSERT_TRUE(hotkeys().registerHotkey(Action::cancel, 53, 0, [&] { ran.push_back(1); }));
    ASSERT_TRUE(hotkeys().registerHotkey(Action::cancel, 53, 0, [&] { ran.push_back(2); }));
    EXPECT_EQ(fakes->hotkeys.grabs.size(), 1u);
    EXPECT_THAT(fakes->hotkeys.released, ElementsAre(1));

    fakes->hotkeys.press(53, 0);
    // The press only posts the callback, and after draining only the replacement runs.
    EXPECT_THAT(ran, IsEmpty()); // handled on the main queue
    fakes->scheduler.runPosted();
    EXPECT_THAT(ran, ElementsAre(2));
}

TEST_F(GlobalHotkeysTest, AFailedRegistrationIsLoggedAndLeavesNothing) {
    // The fake grab fails with -10, and the log line carries the action name and that code.
    fakes->hotkeys.failWith = -10;
    EXPECT_FALSE(hotkeys().registerHotkey(GlobalHotkeys::Action::cancel, 53, 0, [] {}));
    EXPECT_FALSE(hotkeys().isRegistered(GlobalHotkeys::Action::cancel));
    EXPECT_THAT(fakes->systemLog,
                ElementsAre(QStringLiteral("sag-werk: Tastenkürzel cancel nicht registrierbar (-10)")));
}

TEST_F(GlobalHotkeysTest, APressQueuedBeforeUnregisteringRunsNothing) {
    int ran = 0;
    hotkeys().registerHotkey(GlobalHotkeys::Action::pasteLast, 9, 0x1100, [&] { ++ran; });
    fakes->hotkeys.press(9, 0x1100);
    // The press is already queued when the action is unregistered; draining runs nothing, and a
    // later press finds no grab.
    hotkeys().unregister(GlobalHotkeys::Action::pasteLast);
    fakes->scheduler.runPosted();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(fakes->hotkeys.press(9, 0x1100));
}

// Ctrl+Super+V.

using PasteLastTest = RunningController;

TEST_F(PasteLastTest, RegisteredAtStartUnlessSwitchedOff) {
    // The controller registers the shortcut when it starts.
    EXPECT_TRUE(fakes->hotkeys.holds(9, GlobalHotkeys::command | GlobalHotkeys::control));

    UserDefaults::standard().set("pasteLastHotkey", false);
    // A stored false unregisters it, and the update returns true.
    EXPECT_TRUE(controller->updatePasteLastHotkey());
    EXPECT_FALSE(fakes->hotkeys.holds(9, 0x1100));

    // Anything but a stored false counts as on.
    UserDefaults::standard().set("pasteLastHotkey", "nein");
    EXPECT_TRUE(controller->updatePasteLastHotkey());
    EXPECT_TRUE(fakes->hotkeys.holds(9, 0x1100));

    // A failing grab makes the update return false.
    fakes->hotkeys.failWith = -1;
    EXPECT_FALSE(controller->updatePasteLastHotkey());
}

TEST_F(PasteLastTest, PastesTheNewestGoodTextWithoutFocusTestOrRecords) {
    history.push(QStringLiteral("Älter"));
    history.push(QStringLiteral("Neuer"));
    // The newest entry has empty text and an error, so it is skipped and "Neuer" is pasted.
    history.push(QString(), QStringLiteral("Fehler"));
    // The focused element is a button; the paste goes out anyway, since this path does no focus
    // test.
    fakes->focus.element = FocusedElement{FocusRole::button, false};

    fakes->hotkeys.press(9, 0x1100);
    clock().runPosted();
    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Neuer")));
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_THAT(bubble->shown, IsEmpty());
}

// The combination fires on its press; the paste waits until the hand has let
// go of it (polled every 10 ms), and after 1.5 s goes out anyway.
TEST_F(PasteLastTest, PastesOnceTheCombinationIsLetGo) {
    struct Row {
        const char* name;
        double heldFor;    // seconds after the press the last key comes up
        double nothingFor; // seconds after the press without a paste
        double pastedBy;   // seconds after the press the paste is out
    };
    for (const Row& row :
         {Row{"let go after 150 ms", 0.15, 0.15, 0.16}, Row{"held for three seconds", 3.0, 1.49, 1.51}}) {
        SCOPED_TRACE(row.name);
        // Each row pushes a fresh entry and clears pasted, so the rows do not see each other's
        // results.
        history.push(QStringLiteral("Nochmal"));
        fakes->keySender.pasted.clear();
        fakes->hotkeys.combinationHeld = true;
        const double pressed = clock().now();
        ASSERT_TRUE(fakes->hotkeys.press(9, 0x1100));
        clock().runPosted();
        // Moves the clock in 1 ms steps and clears combinationHeld once heldFor is reached; the
        // 1e-9 margins absorb rounding from summing 0.001 steps.
        const auto advanceTo = [&](double seconds) {
            while (clock().now() - pressed < seconds - 1e-9) {
                if (clock().now() - pressed >= row.heldFor - 1e-9)
                    fakes->hotkeys.combinationHeld = false;
                clock().advance(0.001);
            }
        };
        advanceTo(row.nothingFor);
        EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
        advanceTo(row.pastedBy);
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Nochmal")));
        // Once per press, however long the hand stays.
        advanceTo(4.0);
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Nochmal")));
    }
}

TEST_F(PasteLastTest, BeepsWhenThereIsNothingToPaste) {
    history.push(QString(), QStringLiteral("Fehler"));
    fakes->clipboard.copyFromElsewhere({{QStringLiteral("text/plain"), QByteArrayLiteral("meins")}});
    // The first press sees only the error entry; after the list is cleared the second sees none.
    // Both beep, and the clipboard keeps the text copied from elsewhere.
    for (int i = 0; i < 2; ++i) {
        fakes->hotkeys.press(9, 0x1100);
        clock().runPosted();
        history.list.clear();
    }
    EXPECT_EQ(fakes->keySender.beeps, 2);
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("meins"));
}

} // namespace
} // namespace sagwerk::test
