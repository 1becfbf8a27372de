/*
 * Drives a running dictation controller through key and mouse gestures, using a fake clock,
 * recorder and platform input, and counts starts, stops, discards and cues. The fixture's hold,
 * activationKey and key helpers feed key events, and clock().advance fires any timers that are
 * due. HotkeyStore::shared() holds the activation key and the capturing flag, and a change to it
 * takes effect on the next event. Parameterized suites cover which keys start while other input is
 * held, which input aborts a press, and when a neutral key is sent. KeyTapTest covers installing
 * the key listener and retrying the install.
 */
#include "unit/ControllerFixture.h"

#include "platform/Platform.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Key codes as the fake key events carry them; rightOption is the activation key the fixture
// starts with, as the changed-key test shows.
constexpr std::int64_t rightOption = 61;
constexpr std::int64_t leftOption = 58;
constexpr std::int64_t leftCommand = 55;
constexpr std::int64_t f5 = 96;
constexpr std::int64_t letterA = 0;

using GesturesTest = RunningController;

// A 0.1 s hold is too short to count, so the recording is discarded, not stopped; waiting a
// further second shows that no start cue follows later.
TEST_F(GesturesTest, AShortTapIsDiscardedWithoutACue) {
    hold(0.1);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(recorder->discards, 1);
    EXPECT_EQ(recorder->stops, 0);
    clock().advance(1.0);
    EXPECT_THAT(cues(), IsEmpty());
}

// Tap, 0.2 s pause, second press: completeStart finishes that press's recorder start, and its
// release latches hands-free instead of stopping, so the first tap's discard stays the only one.
TEST_F(GesturesTest, ADoubleTapGoesHandsFreeUntilTheNextPress) {
    hold(0.1);
    clock().advance(0.2);
    activationKey(true);
    recorder->completeStart();
    clock().advance(0.1);
    activationKey(false);
    EXPECT_EQ(recorder->discards, 1);
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_TRUE(controller->isLatched());

    // The cue of the second recording, 0.3 s after its press.
    EXPECT_THAT(cues(), IsEmpty());
    clock().advance(0.2);
    EXPECT_THAT(cues(), ElementsAre(QStringLiteral("Tink")));

    clock().advance(3.0);
    // In hands-free mode the next press ends the recording at once, stopping the recorder and
    // moving to processing; the release 0.05 s later neither discards nor changes the state.
    activationKey(true);
    EXPECT_EQ(controller->state(), DictationState::processing);
    EXPECT_EQ(recorder->stops, 1);
    clock().advance(0.05);
    activationKey(false);
    EXPECT_EQ(controller->state(), DictationState::processing);
    EXPECT_EQ(recorder->discards, 1);
}

TEST_F(GesturesTest, TapsTooFarApartAreBothDiscarded) {
    // The first release comes at 0.1 s and the second 0.625 s later, too far apart for a double
    // tap, so each press is discarded as a short tap and nothing latches.
    hold(0.1);
    clock().advance(0.525); // the next release comes 0.625 s after this one
    hold(0.1);
    EXPECT_EQ(recorder->discards, 2);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_FALSE(controller->isLatched());
}

TEST_F(GesturesTest, ARepeatOfAHeldFunctionKeyIsNoNewPress) {
    HotkeyStore::shared().setKeyCode(f5);
    // With f5 as the key, one dictation runs by click and is stopped by the second click; the
    // press during processing starts nothing, and runBackground finishes processing back to idle.
    startByClick();
    wave->click();
    activationKey(true); // while processing: nothing
    clock().runBackground();
    ASSERT_EQ(controller->state(), DictationState::idle);

    // Still held: the repeats must not start a dictation.
    for (int i = 0; i < 3; ++i)
        activationKey(true, true);
    // The auto-repeated key-downs, marked by the second argument, are not fresh presses, so starts
    // stays at the one from the click.
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

// A row for the parameterized suite: RowName() and PrintTo use its name; it holds the activation
// key and whether a press with other input held should start.
struct ShortcutRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const ShortcutRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t activationKey;
    bool starts;
};

class PressWithOtherInputHeld : public RunningController,
                                public ::testing::WithParamInterface<ShortcutRow> {};

TEST_P(PressWithOtherInputHeld, StartsOnlyForAFunctionKey) {
    HotkeyStore::shared().setKeyCode(GetParam().activationKey);
    // input.down stands for another key or button already held, so a press of a modifier counts as
    // part of a shortcut and starts nothing, while a function key starts and its 0.5 s hold ends
    // in a stop.
    fakes->input.down = true;
    activationKey(true);
    clock().advance(0.5);
    activationKey(false);
    EXPECT_EQ(recorder->starts, GetParam().starts ? 1 : 0);
    EXPECT_EQ(recorder->stops, GetParam().starts ? 1 : 0);
    EXPECT_EQ(recorder->discards, 0);
    if (!GetParam().starts) {
        // In the modifier case the controller is expected to have queried the fake input about the
        // activation key and nothing else.
        EXPECT_THAT(fakes->input.asked, ElementsAre(GetParam().activationKey));
    }
}

INSTANTIATE_TEST_SUITE_P(Gestures, PressWithOtherInputHeld,
                         ::testing::Values(ShortcutRow{"Modifier", rightOption, false},
                                           ShortcutRow{"FunctionKey", f5, true}),
                         RowName());

// A row holding the activation key and an action that is run 0.1 s into a held press.
struct OtherInputRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const OtherInputRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t activationKey;
    std::function<void(RunningController&)> other;
};

class OtherInputDuringThePress : public RunningController,
                                 public ::testing::WithParamInterface<OtherInputRow> {};

// Other input in the middle of a press discards the recording at once, with no cue, and returns to
// idle; the release a second later then does nothing: no second discard and no stop.
TEST_P(OtherInputDuringThePress, DiscardsSilently) {
    HotkeyStore::shared().setKeyCode(GetParam().activationKey);
    activationKey(true);
    recorder->completeStart();
    clock().advance(0.1);
    GetParam().other(*this);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(recorder->discards, 1);

    clock().advance(1.0);
    activationKey(false);
    EXPECT_EQ(recorder->discards, 1);
    EXPECT_EQ(recorder->stops, 0);
    EXPECT_THAT(cues(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, OtherInputDuringThePress,
    ::testing::Values(
        OtherInputRow{"Letter", rightOption, [](RunningController& c) { c.key(letterA, true); }},
        OtherInputRow{"OtherModifier", rightOption, [](RunningController& c) { c.key(leftCommand, true); }},
        OtherInputRow{"RightOptionWhileLeftIsTheKey", leftOption,
                      [](RunningController& c) { c.key(rightOption, true); }},
        OtherInputRow{"MouseButton", rightOption,
                      [](RunningController& c) {
                          // A mouse button brings no key event, so the controller has to find
                          // input.down while the clock runs, hence the 0.03 s advance.
                          c.fakes->input.down = true;
                          c.clock().advance(0.03);
                      }}),
    RowName());

// A row holding the activation key, whether other input is held throughout, whether the key
// recorder is capturing, and the expected count of neutral keys.
struct ChordRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const ChordRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t activationKey;
    bool otherInputDown;
    bool capturing;
    // Neutral keys sent for a hold, a double tap and a press while processing.
    int neutralKeys;
};

class NeutralKeyWhileTheKeyIsDown : public RunningController,
                                    public ::testing::WithParamInterface<ChordRow> {};

// An application must never see the activation key come up alone: every
// press of a modifier gets a neutral key while it is down, whatever the
// press does, unless it is part of a shortcut anyway or the key recorder
// has it.
TEST_P(NeutralKeyWhileTheKeyIsDown, FollowsEveryPressOfAModifier) {
    // Four presses: a 0.5 s hold that records and is then processed, a tap, a second tap 0.1 s
    // later that forms a double tap, and a press while processing. The Modifier row expects one
    // neutral key per press, 4 in all, and the other rows expect none.
    HotkeyStore::shared().setKeyCode(GetParam().activationKey);
    HotkeyStore::shared().setCapturing(GetParam().capturing);
    fakes->input.down = GetParam().otherInputDown;
    hold(0.5);
    clock().runBackground();
    clock().advance(1.0);
    hold(0.1);
    clock().advance(0.1);
    hold(0.1);
    // Forcing processing directly makes the last press one that starts nothing, yet in the
    // Modifier row it still gets its neutral key.
    controller->setState(DictationState::processing);
    hold(0.1);
    EXPECT_EQ(fakes->keySender.neutralKeys, GetParam().neutralKeys);
}

INSTANTIATE_TEST_SUITE_P(Gestures, NeutralKeyWhileTheKeyIsDown,
                         ::testing::Values(ChordRow{"Modifier", rightOption, false, false, 4},
                                           ChordRow{"FunctionKey", f5, false, false, 0},
                                           ChordRow{"ModifierInAShortcut", rightOption, true, false, 0},
                                           ChordRow{"ModifierBeingRecorded", rightOption, false, true, 0}),
                         RowName());

// Unlike during a held press, letters, other modifiers and a held mouse button do not discard a
// hands-free recording.
TEST_F(GesturesTest, OtherKeysLeaveAHandsFreeRecordingAlone) {
    startByClick();
    key(letterA, true);
    key(leftCommand, true);
    fakes->input.down = true;
    clock().advance(0.1);
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_EQ(recorder->discards, 0);
}

// The shortcut discard applies to modifiers: a held f5 with a letter and a command key pressed
// during it still records, and its release moves to processing.
TEST_F(GesturesTest, AFunctionKeyNeverFormsAShortcut) {
    HotkeyStore::shared().setKeyCode(f5);
    activationKey(true);
    key(letterA, true);
    key(leftCommand, true);
    clock().advance(0.5);
    activationKey(false);
    EXPECT_EQ(recorder->discards, 0);
    EXPECT_EQ(controller->state(), DictationState::processing);
}

TEST_F(GesturesTest, AChangedActivationKeyAppliesToTheVeryNextEvent) {
    // This immediate press and release counts one start; after the switch to f5, rightOption adds
    // no start, while f5 starts a recording on its first press.
    activationKey(true);
    activationKey(false);
    HotkeyStore::shared().setKeyCode(f5);

    key(rightOption, true); // now just another modifier
    EXPECT_EQ(recorder->starts, 1);
    key(f5, true);
    EXPECT_EQ(recorder->starts, 2);
    EXPECT_EQ(controller->state(), DictationState::recording);
}

TEST_F(GesturesTest, NothingHappensWhileTheKeyRecorderListens) {
    // While capturing, the key recorder owns the key, so a hold starts nothing; a latched
    // recording begun by click also ignores the key then, staying recording and latched.
    HotkeyStore::shared().setCapturing(true);
    hold(0.5);
    EXPECT_EQ(recorder->starts, 0);

    HotkeyStore::shared().setCapturing(false);
    startByClick();
    HotkeyStore::shared().setCapturing(true);
    activationKey(true);
    clock().advance(0.5);
    activationKey(false);
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_TRUE(controller->isLatched());
}

// In processing and in error, a 0.5 s hold starts no recording and leaves the state as it was.
TEST_F(GesturesTest, APressWhileProcessingOrInErrorStartsNothing) {
    for (auto state : {DictationState::processing, DictationState::error}) {
        controller->setState(state);
        hold(0.5);
        EXPECT_EQ(controller->state(), state);
    }
    EXPECT_EQ(recorder->starts, 0);
}

// The key listener.

class KeyTapTest : public ControllerFixture {};

TEST_F(KeyTapTest, AMissingListenerIsRetriedEveryTwoSeconds) {
    // The failed install at setup counts as the first of installs and puts the controller into
    // error; retries follow at 2 s intervals.
    fakes->keys.installResult = false;
    controller->setup();
    EXPECT_EQ(controller->state(), DictationState::error);
    EXPECT_FALSE(controller->keyTapInstalled());

    clock().advance(2.0);
    EXPECT_EQ(fakes->keys.installs, 2);
    EXPECT_EQ(controller->state(), DictationState::error);

    fakes->keys.installResult = true;
    // 1.9 s after the second attempt is too early; at 2.0 s the third install succeeds, the state
    // returns to idle, and ten more seconds bring no further attempts.
    clock().advance(1.9);
    EXPECT_EQ(fakes->keys.installs, 2);
    clock().advance(0.1);
    EXPECT_EQ(fakes->keys.installs, 3);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_TRUE(controller->keyTapInstalled());

    clock().advance(10.0);
    EXPECT_EQ(fakes->keys.installs, 3);
    hold(0.5);
    // Once the listener is installed, a normal hold dictates and ends in processing.
    EXPECT_EQ(controller->state(), DictationState::processing);
}

// An error flash lasts 2 s, and the retry timer runs on beside it: by 4 s there have been installs
// at setup, at 2 s and at 4 s, and the state stays idle although every install failed.
TEST_F(KeyTapTest, AnErrorFlashEndsAfterTwoSecondsWhileTheRetryGoesOn) {
    fakes->keys.installResult = false;
    controller->setup();
    controller->flashError(QStringLiteral("Fehler"));
    clock().advance(2.0);
    EXPECT_EQ(controller->state(), DictationState::idle);
    clock().advance(2.0);
    EXPECT_EQ(fakes->keys.installs, 3);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

// With no key listener on the platform, installKeyTap reports false and keyTapInstalled stays
// false.
TEST_F(KeyTapTest, NothingIsInstalledWithoutAListener) {
    Platform withoutKeys = platform();
    withoutKeys.keys = nullptr;
    setPlatform(withoutKeys);
    EXPECT_FALSE(controller->installKeyTap());
    EXPECT_FALSE(controller->keyTapInstalled());
}

} // namespace
} // namespace sagwerk::test
