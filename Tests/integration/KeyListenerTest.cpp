// The XInput2 key listener and the held-key query on the headless desktop's
// X server, typed on through XTest with exact key codes, and a controller
// driven by them.

#include "engine/Controller.h"
#include "engine/HotkeyStore.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "platform/Hotkey.h"
#include "platform/Platform.h"
#include "platform/linux/OwnKeyEvents.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XInputKeyListener.h"
#include "platform/linux/XTestKeySender.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "windows/controls/HotkeyRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using Type = KeyEvent::Type;

// X key codes.
constexpr unsigned xAltR = 108;
constexpr unsigned xShiftL = 50;
constexpr unsigned xCapsLock = 66;
constexpr unsigned xF5 = 71;
constexpr unsigned xF13 = 191;
constexpr unsigned xLetterA = 38;
constexpr unsigned xLetterV = 55;
constexpr unsigned xControlL = 37;

constexpr int kLimitMs = 10000;

bool eventually(const std::function<bool()>& condition) {
    return test::eventually(condition, kLimitMs, 5);
}

// Types through XTest on a connection of its own; releases whatever it still
// holds when it goes, so no key stays down for the next test.
class Typist {
public:
    Typist()
        : display_(XOpenDisplay(nullptr)) {}
    ~Typist() {
        if (!display_)
            return;
        for (unsigned key : keys_)
            XTestFakeKeyEvent(display_, key, False, CurrentTime);
        for (unsigned button : buttons_)
            XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    bool connected() const { return display_ != nullptr; }

    void press(unsigned key) {
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
        XSync(display_, False);
        keys_.insert(key);
    }
    void release(unsigned key) {
        XTestFakeKeyEvent(display_, key, False, CurrentTime);
        XSync(display_, False);
        keys_.erase(key);
    }
    void tap(unsigned key) {
        press(key);
        release(key);
    }
    void pressButton(unsigned button) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XSync(display_, False);
        buttons_.insert(button);
    }
    void releaseButton(unsigned button) {
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
        buttons_.erase(button);
    }

private:
    Display* display_;
    std::set<unsigned> keys_;
    std::set<unsigned> buttons_;
};

double monotonicNow() {
    return QtScheduler().now();
}

// What the listener reported, in a form that prints.
struct Seen {
    Type type;
    std::int64_t keyCode;
    std::uint64_t flags;
    bool isRepeat;

    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    const char* type = seen.type == Type::KeyDown ? "down" : seen.type == Type::KeyUp ? "up" : "flags";
    *out << type << " " << seen.keyCode << " flags 0x" << std::hex << seen.flags << std::dec
         << (seen.isRepeat ? " repeat" : "");
}

Seen down(std::int64_t code, std::uint64_t flags = 0, bool repeat = false) {
    return {Type::KeyDown, code, flags, repeat};
}
Seen up(std::int64_t code, std::uint64_t flags = 0) {
    return {Type::KeyUp, code, flags, false};
}
Seen flagsChanged(std::int64_t code, std::uint64_t flags) {
    return {Type::FlagsChanged, code, flags, false};
}

// Paste keys an earlier test injected count as the program's own for a
// while: a claim from beyond that while drops them all, so this test's typing
// is the user's.
void forgetOwnKeys() {
    OwnKeyEvents::shared().claim(0, false, monotonicNow() + OwnKeyEvents::window + 1);
}

class KeyListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(typist.connected());
        forgetOwnKeys();
        ASSERT_TRUE(listener.install([this](const KeyEvent& event) { events.push_back(event); }));
    }

    // The events up to a final tap of Escape, which marks the end: whatever
    // the listener reports arrives in order.
    std::vector<Seen> seenUntilMarker() {
        typist.tap(9);
        const bool marked = eventually([this] {
            return events.size() >= 2 && events.back().keyCode == 53 && events.back().type == Type::KeyUp;
        });
        EXPECT_TRUE(marked) << "the marker never arrived";
        std::vector<Seen> seen;
        for (const KeyEvent& event : events)
            seen.push_back({event.type, event.keyCode, event.flags, event.isRepeat});
        if (marked)
            seen.resize(seen.size() - 2);
        return seen;
    }

    Typist typist;
    XInputKeyListener listener;
    std::vector<KeyEvent> events;
};

TEST_F(KeyListenerTest, ReportsEveryActivationKeyByTheProgramsCode) {
    struct Row {
        unsigned x;
        std::int64_t code;
        std::uint64_t mask; // 0 for a function key
    };
    const Row rows[] = {
        {108, 61, 0x40}, {64, 58, 0x20}, {134, 54, 0x10}, {133, 55, 0x08}, {105, 62, 0x2000}, {37, 59, 0x01},
        {62, 60, 0x04},  {50, 56, 0x02}, {67, 122, 0},    {68, 120, 0},    {69, 99, 0},       {70, 118, 0},
        {71, 96, 0},     {72, 97, 0},    {73, 98, 0},     {74, 100, 0},    {75, 101, 0},      {76, 109, 0},
        {95, 103, 0},    {96, 111, 0},   {191, 105, 0},   {192, 107, 0},   {193, 113, 0},     {194, 106, 0},
        {195, 64, 0},    {196, 79, 0},   {197, 80, 0},    {198, 90, 0},
    };
    std::vector<Seen> expected;
    for (const Row& row : rows) {
        typist.tap(row.x);
        if (row.mask != 0) {
            expected.push_back(flagsChanged(row.code, row.mask));
            expected.push_back(flagsChanged(row.code, 0));
        } else {
            expected.push_back(down(row.code));
            expected.push_back(up(row.code));
        }
    }
    EXPECT_EQ(seenUntilMarker(), expected);
}

TEST_F(KeyListenerTest, OtherKeysNeverLookLikeAnActivationKey) {
    typist.tap(xLetterA);
    const auto seen = seenUntilMarker();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, Type::KeyDown);
    EXPECT_EQ(seen[1].type, Type::KeyUp);
    EXPECT_EQ(seen[0].keyCode, seen[1].keyCode);
    EXPECT_FALSE(Hotkey::isModifier(seen[0].keyCode));
    EXPECT_FALSE(Hotkey::isFunctionKey(seen[0].keyCode));
}

TEST_F(KeyListenerTest, FlagsHoldTheMasksOfEveryHeldModifier) {
    typist.press(xShiftL);
    typist.press(xAltR);
    typist.tap(xLetterA);
    typist.tap(xCapsLock); // engages the lock: a flags change, as on every keyboard
    typist.release(xShiftL);
    typist.release(xAltR);
    typist.tap(xCapsLock);

    const auto seen = seenUntilMarker();
    ASSERT_GE(seen.size(), 4u);
    const std::int64_t letter = seen[2].keyCode;
    EXPECT_THAT(seen, ElementsAre(flagsChanged(56, 0x02), flagsChanged(61, 0x42), down(letter, 0x42),
                                  up(letter, 0x42), flagsChanged(57, 0x42), flagsChanged(57, 0x42),
                                  flagsChanged(56, 0x40), flagsChanged(61, 0), flagsChanged(57, 0),
                                  flagsChanged(57, 0)));
}

TEST_F(KeyListenerTest, APressOfAKeyAlreadyDownIsARepeat) {
    typist.press(xF5);
    typist.press(xF5);
    typist.press(xLetterA);
    typist.press(xLetterA);
    typist.press(xAltR);
    typist.press(xAltR); // no change of flags, so no event (the server drops it anyway)
    typist.release(xAltR);
    typist.release(xLetterA);
    typist.release(xF5);

    const auto seen = seenUntilMarker();
    ASSERT_GE(seen.size(), 3u);
    const std::int64_t letter = seen[2].keyCode;
    EXPECT_THAT(seen, ElementsAre(down(96), down(96, 0, true), down(letter), down(letter, 0, true),
                                  flagsChanged(61, 0x40), flagsChanged(61, 0), up(letter), up(96)));
}

TEST_F(KeyListenerTest, TimesAreSecondsOfTheMonotonicClock) {
    const double before = monotonicNow();
    typist.tap(xAltR);
    const double after = monotonicNow();
    ASSERT_TRUE(eventually([this] { return events.size() >= 2; }));
    for (const KeyEvent& event : events) {
        // The server counts whole milliseconds.
        EXPECT_GE(event.time, before - 0.002);
        EXPECT_LE(event.time, after);
    }
}

// The keys of our own paste are ignored; the same keys injected through XTest
// by another program (a remote desktop, xdotool) count.
TEST_F(KeyListenerTest, OnlyTheProgramsOwnPasteKeysAreIgnored) {
    const std::int64_t letter = x11::unlistedBase + xLetterA;
    const std::uint64_t control = Hotkey::modifiers().at(59).mask;
    const std::uint64_t alt = Hotkey::modifiers().at(61).mask;

    // No paste under way: Ctrl+V of the XTest device is the user's.
    typist.press(xControlL);
    typist.tap(xLetterV);
    typist.release(xControlL);
    EXPECT_THAT(seenUntilMarker(), ElementsAre(flagsChanged(59, control), down(9, control), up(9, control),
                                               flagsChanged(59, 0)));

    // The paste releases the held right Alt, sends Ctrl+V and leaves right
    // Alt as it found it: none of that is reported, right Alt is still held;
    // nor is a paste with Shift+Insert.
    events.clear();
    XTestKeySender sender;
    typist.press(xAltR);
    sender.sendPaste(PasteKeys::controlV);
    sender.sendPaste(PasteKeys::shiftInsert);
    typist.tap(xLetterA);
    EXPECT_THAT(seenUntilMarker(), ElementsAre(flagsChanged(61, alt), down(letter, alt), up(letter, alt)));
}

TEST(KeyListenerWithoutDisplay, InstallsOnceTheDisplayIsThere) {
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    ::unsetenv("DISPLAY");
    XInputKeyListener listener;
    X11InputState input;
    EXPECT_FALSE(listener.install([](const KeyEvent&) {}));
    EXPECT_FALSE(listener.isInstalled());
    EXPECT_FALSE(input.otherInputDown(61));
    ::setenv("DISPLAY", display.c_str(), 1);

    std::vector<KeyEvent> events;
    ASSERT_TRUE(listener.install([&](const KeyEvent& event) { events.push_back(event); }));
    EXPECT_TRUE(listener.isInstalled());
    Typist typist;
    typist.tap(xF5);
    EXPECT_TRUE(eventually([&] { return events.size() == 2; }));
}

// The held keys and buttons.

struct HeldRow {
    const char* name;
    std::vector<unsigned> keys;
    std::vector<unsigned> buttons;
    std::int64_t activationKey;
    bool otherInput;
};

void PrintTo(const HeldRow& row, std::ostream* out) {
    *out << row.name;
}

class HeldInput : public ::testing::TestWithParam<HeldRow> {};

TEST_P(HeldInput, CountsEverythingButTheActivationKeyAndCapsLock) {
    const HeldRow& row = GetParam();
    bool capsLockEngaged = false;
    {
        Typist typist;
        ASSERT_TRUE(typist.connected());
        for (unsigned key : row.keys) {
            typist.press(key);
            capsLockEngaged = capsLockEngaged || key == xCapsLock;
        }
        for (unsigned button : row.buttons)
            typist.pressButton(button);
        EXPECT_EQ(X11InputState().otherInputDown(row.activationKey), row.otherInput);
    }
    if (capsLockEngaged) {
        Typist typist;
        typist.tap(xCapsLock);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyListener, HeldInput,
    ::testing::Values(HeldRow{"Nothing", {}, {}, 61, false},
                      HeldRow{"TheActivationKeyItself", {xAltR}, {}, 61, false},
                      HeldRow{"CapsLock", {xCapsLock}, {}, 61, false},
                      HeldRow{"ALetter", {xLetterA}, {}, 61, true},
                      HeldRow{"RightAltWhileLeftAltIsTheKey", {xAltR}, {}, 58, true},
                      HeldRow{"AnyKeyWhileFnIsTheKey", {xAltR}, {}, 63, true},
                      HeldRow{"F13ItselfByCode", {xF13}, {}, 105, false},
                      HeldRow{"F13WithRightAltAsTheKey", {xF13}, {}, 61, true},
                      HeldRow{"LeftButton", {}, {1}, 61, true}, HeldRow{"MiddleButton", {}, {2}, 61, true},
                      HeldRow{"RightButton", {}, {3}, 61, true}, HeldRow{"WheelButton", {}, {4}, 61, false}),
    [](const ::testing::TestParamInfo<HeldRow>& row) { return std::string(row.param.name); });

// Given the listener, the state answers from its last question until a key
// or button event came in; each change is still seen once its event arrived.
TEST(HeldInputFollowingTheListener, SeesEachChangeOnceItsEventArrived) {
    XInputKeyListener listener;
    ASSERT_TRUE(listener.install([](const KeyEvent&) {}));
    X11InputState input(&listener);
    Typist typist;
    ASSERT_TRUE(typist.connected());
    constexpr std::int64_t rightAlt = 61;
    constexpr std::int64_t leftAlt = 58;
    EXPECT_FALSE(input.otherInputDown(rightAlt));
    EXPECT_FALSE(input.otherInputDown(rightAlt));

    typist.pressButton(1);
    EXPECT_TRUE(eventually([&] { return input.otherInputDown(rightAlt); }));
    typist.releaseButton(1);
    EXPECT_TRUE(eventually([&] { return !input.otherInputDown(rightAlt); }));
    typist.press(xLetterA);
    EXPECT_TRUE(eventually([&] { return input.otherInputDown(rightAlt); }));
    typist.release(xLetterA);
    EXPECT_TRUE(eventually([&] { return !input.otherInputDown(rightAlt); }));
    // The answer is the activation key's: another key asks anew.
    typist.press(xAltR);
    EXPECT_TRUE(eventually([&] { return input.otherInputDown(leftAlt); }));
    EXPECT_FALSE(input.otherInputDown(rightAlt));
}

// A controller with a fake recorder on the real listener and key state.

// The real held-key query, counting the questions, so a test knows when the
// controller has decided on a press that starts nothing.
class AskedInputState final : public InputState {
public:
    bool otherInputDown(std::int64_t exceptKeyCode) const override {
        ++asked;
        return real.otherInputDown(exceptKeyCode);
    }

    X11InputState real;
    mutable int asked = 0;
};

class KeyControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(typist.connected());
        forgetOwnKeys();
        fakes = &FakePlatform::install();
        wipeUserData();
        Platform real = platform();
        real.scheduler = &scheduler;
        real.keys = &listener;
        real.input = &input;
        setPlatform(real);

        auto recorderFake = std::make_unique<FakeRecorder>();
        recorder = recorderFake.get();
        recorder->urlValue = QDir::tempPath() + QStringLiteral("/sag-werk-keys-recording.wav");
        Controller::Parts parts;
        parts.statusItem = std::make_unique<FakeStatusItem>();
        parts.recorder = std::move(recorderFake);
        parts.engine = std::make_unique<FakeSpeechEngine>();
        parts.dongle = std::make_unique<FakeWave>();
        parts.bubble = std::make_unique<FakeBubble>();
        parts.scheduler = &scheduler;
        parts.windows = &windows;
        parts.updater = &updater;
        parts.history = &history;
        parts.stats = &stats;
        parts.recognize = [](const QString&, SpeechEngine&, const Config&) {
            return Controller::Outcome::nothing();
        };
        controller = std::make_unique<Controller>(std::move(parts));
    }

    void TearDown() override {
        controller.reset();
        FakePlatform::install();
    }

    // Holds right Alt until the controller has started recording.
    void pressActivationKey() {
        typist.press(xAltR);
        ASSERT_TRUE(eventually([this] { return recorder->starts == 1; }));
        recorder->completeStart();
    }

    Typist typist;
    QtScheduler scheduler;
    XInputKeyListener listener;
    AskedInputState input;
    FakePlatform* fakes = nullptr;
    FakeRecorder* recorder = nullptr;
    FakeWindows windows;
    FakeUpdater updater;
    FakeHistory history;
    FakeStats stats;
    std::unique_ptr<Controller> controller;
};

TEST_F(KeyControllerTest, HoldingRightAltRecordsUntilItsRelease) {
    controller->startKeyTapWithRetry();
    EXPECT_TRUE(controller->keyTapInstalled());
    EXPECT_EQ(controller->state(), DictationState::idle);

    pressActivationKey();
    EXPECT_EQ(controller->state(), DictationState::recording);
    // Held past the start cue, which sounds once the key is held long enough.
    ASSERT_TRUE(eventually([this] { return !fakes->sounds.played.empty(); }));
    typist.release(xAltR);
    ASSERT_TRUE(eventually([this] { return recorder->stops == 1; }));
    EXPECT_EQ(recorder->discards, 0);
    ASSERT_TRUE(eventually([this] { return controller->state() == DictationState::idle; }));
    EXPECT_THAT(fakes->sounds.played, ElementsAre(QStringLiteral("Tink"), QStringLiteral("Pop")));
}

TEST_F(KeyControllerTest, WithoutADisplayItRetriesUntilItListens) {
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    ::unsetenv("DISPLAY");
    controller->startKeyTapWithRetry();
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(controller->state(), DictationState::error);
    EXPECT_FALSE(controller->keyTapInstalled());

    ASSERT_TRUE(eventually([this] { return controller->keyTapInstalled(); }));
    EXPECT_EQ(controller->state(), DictationState::idle);
    pressActivationKey();
    EXPECT_EQ(controller->state(), DictationState::recording);
}

TEST_F(KeyControllerTest, AKeyHeldBeforeThePressMakesItAShortcut) {
    controller->startKeyTapWithRetry();
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "button" : "key");
        Typist other;
        if (button)
            other.pressButton(1);
        else
            other.press(xLetterA);
        const int asked = input.asked;
        typist.press(xAltR);
        ASSERT_TRUE(eventually([&] { return input.asked > asked; }));
        typist.release(xAltR);
        QTest::qWait(50);
        EXPECT_EQ(recorder->starts, 0);
        EXPECT_EQ(controller->state(), DictationState::idle);
    }
}

TEST_F(KeyControllerTest, AKeyOrClickDuringThePressDiscardsTheRecording) {
    controller->startKeyTapWithRetry();
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "button" : "key");
        recorder->starts = 0;
        recorder->discards = 0;
        {
            Typist other;
            pressActivationKey();
            if (button)
                other.pressButton(1);
            else
                other.press(xLetterA);
            ASSERT_TRUE(eventually([this] { return recorder->discards == 1; }));
            EXPECT_EQ(controller->state(), DictationState::idle);
        }
        typist.release(xAltR);
        QTest::qWait(100);
        EXPECT_EQ(recorder->stops, 0);
    }
    EXPECT_TRUE(fakes->sounds.played.empty());
}

// Picking the key that is already the activation key: the recorder takes the
// press in the program's own window while the listener sees it on the root
// window, in either order. The press belongs to the recorder alone.
TEST_F(KeyControllerTest, APressTheKeyRecorderTakesStartsNothing) {
    controller->startKeyTapWithRetry();
    HotkeyRecorder recorderView;
    recorderView.show();
    recorderView.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorderView));
    auto* button = recorderView.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);

    struct Key {
        const char* name;
        unsigned x;
        std::int64_t code;
    };
    for (const Key& key : {Key{"right Alt", xAltR, 61}, Key{"F13", xF13, 105}}) {
        HotkeyStore::shared().setKeyCode(key.code);
        // The two paths race; a few rounds give each order its chance.
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(::testing::Message() << key.name << ", round " << round);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(HotkeyStore::shared().isCapturing());
            typist.press(key.x);
            ASSERT_TRUE(eventually([] { return !HotkeyStore::shared().isCapturing(); }));
            QTest::qWait(80);
            typist.release(key.x);
            QTest::qWait(80);
            EXPECT_EQ(recorder->starts, 0);
            EXPECT_EQ(controller->state(), DictationState::idle);
            EXPECT_EQ(HotkeyStore::shared().keyCode(), key.code);
        }
    }
    EXPECT_TRUE(fakes->sounds.played.empty());

    // The next press of the key just picked is the user's again.
    typist.press(xF13);
    EXPECT_TRUE(eventually([this] { return recorder->starts == 1; }));
}

} // namespace
} // namespace sagwerk::test
