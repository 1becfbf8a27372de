/*
 * Checks how native X key events become the program's key codes through
 * HotkeyCapture::NativeKeys::translate, and how HotkeyCapture::decide turns each one into take,
 * reject, ignore or cancel. Each parameterised row first replays earlier events on the same
 * NativeKeys object, so the keys translate remembers as held shape the flags of the event under
 * test. Separate tests cover modifier auto-repeat, the side bits in the flags and which codes wait
 * for their release.
 */
#include "windows/controls/HotkeyCapture.h"
#include "fakes/FakeKeyListener.h"

#include <gtest/gtest.h>

#include <vector>

namespace sagwerk::test {
namespace {

using HotkeyCapture::Verdict;

// X key codes as the server reports them to our windows.
constexpr unsigned xEscape = 9, xA = 38, xCapsLock = 66, xShiftL = 50, xShiftR = 62, xAltL = 64, xAltR = 108,
                   xSuperR = 134, xControlL = 37, xF1 = 67, xF13 = 191, xF20 = 198, xReturn = 36;

// One X key event: a press or a release, the server's key code, and the auto-repeat mark, which
// defaults to false so most rows give only two fields.
struct Native {
    bool pressed;
    unsigned x;
    bool repeat = false;
};

struct Case {
    const char* name;
    std::vector<Native> before; // seen while listening, decisions not looked at
    Native event;
    Verdict verdict;
    // Keys without a code of their own are expected as 0x10000 plus the X code, so A (38) gives
    // 65574.
    std::int64_t keyCode; // the program's code of `event`
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class KeyDecision : public ::testing::TestWithParam<Case> {};

// The before events only build up state in keys; only the last translation must yield an event,
// and decide sees its type, code and flags.
TEST_P(KeyDecision, FromTheNativeKey) {
    const Case& c = GetParam();
    const FakeKeyListener listener;
    HotkeyCapture::NativeKeys keys;
    for (const Native& n : c.before)
        keys.translate(listener, n.pressed, n.x, n.repeat);
    const auto event = keys.translate(listener, c.event.pressed, c.event.x, c.event.repeat);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->keyCode, c.keyCode);
    EXPECT_EQ(HotkeyCapture::decide(event->type, event->keyCode, event->flags), c.verdict);
}

// The name generator uses each row's name as the test name, so names must stay unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Recorder, KeyDecision,
    ::testing::Values(
        Case{"EscapeCancels", {}, {true, xEscape}, Verdict::cancel, 53},
        Case{"F13TakenOnKeyDown", {}, {true, xF13}, Verdict::take, 105},
        Case{"F1TakenOnKeyDown", {}, {true, xF1}, Verdict::take, 122},
        Case{"F20TakenOnKeyDown", {}, {true, xF20}, Verdict::take, 90},
        Case{"FunctionKeyUpIgnored", {}, {false, xF13}, Verdict::ignore, 105},
        Case{"LetterRejected", {}, {true, xA}, Verdict::reject, 0x10000 + xA},
        Case{"LetterRepeatRejectedAgain", {{true, xA}}, {true, xA, true}, Verdict::reject, 0x10000 + xA},
        Case{"ReturnRejected", {}, {true, xReturn}, Verdict::reject, 0x10000 + xReturn},
        Case{"LetterReleaseIgnored", {{true, xA}}, {false, xA}, Verdict::ignore, 0x10000 + xA},
        Case{"CapsLockIgnored", {}, {true, xCapsLock}, Verdict::ignore, 57},
        Case{"RightAltIsRightOption", {}, {true, xAltR}, Verdict::take, 61},
        Case{"LeftAltIsLeftOption", {}, {true, xAltL}, Verdict::take, 58},
        Case{"RightSuperIsRightCommand", {}, {true, xSuperR}, Verdict::take, 54},
        Case{"LeftControl", {}, {true, xControlL}, Verdict::take, 59},
        // Held before listening began: only its release is seen.
        Case{"ModifierReleaseIgnored", {}, {false, xShiftR}, Verdict::ignore, 60},
        Case{"ModifierReleaseAfterPressIgnored", {{true, xAltR}}, {false, xAltR}, Verdict::ignore, 61},
        Case{"LeftShiftWhileRightShiftHeld", {{true, xShiftR}}, {true, xShiftL}, Verdict::take, 56},
        Case{"RightShiftReleasedWhileLeftHeld",
             {{true, xShiftL}, {true, xShiftR}},
             {false, xShiftR},
             Verdict::ignore,
             60}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// A held modifier's auto-repeat yields no event at all, while a letter's repeat in the suite still
// yields one that is rejected again.
TEST(KeyDecision, ModifierRepeatReportsNothing) {
    const FakeKeyListener listener;
    HotkeyCapture::NativeKeys keys;
    ASSERT_TRUE(keys.translate(listener, true, xAltR, false));
    EXPECT_FALSE(keys.translate(listener, true, xAltR, true));
}

TEST(KeyDecision, FlagsNeedTheKeysOwnSideBit) {
    // Right Shift's flag alone does not make a left Shift event a press.
    EXPECT_EQ(HotkeyCapture::decide(KeyEvent::Type::FlagsChanged, 56, 0x04), Verdict::ignore);
    // For code 56, adding the 0x02 bit to 0x04 turns ignore into take, so decide reads a bit that
    // 0x04 alone does not set.
    EXPECT_EQ(HotkeyCapture::decide(KeyEvent::Type::FlagsChanged, 56, 0x06), Verdict::take);
    EXPECT_EQ(HotkeyCapture::decide(KeyEvent::Type::FlagsChanged, 63, 0x800000), Verdict::take);
}

TEST(KeyDecision, OnlyShiftWaitsForItsReleaseSoShiftTabStaysNavigation) {
    struct Case {
        std::int64_t keyCode;
        bool onRelease;
    };
    // From the suite, 56 and 60 are left and right Shift; every other listed code, function key
    // 122 included, is taken on press.
    const std::vector<Case> cases{{56, true},  {60, true},  {61, false},
                                  {59, false}, {55, false}, {122, false}};
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyCapture::takenOnRelease(c.keyCode), c.onRelease) << c.keyCode;
}

} // namespace
} // namespace sagwerk::test
