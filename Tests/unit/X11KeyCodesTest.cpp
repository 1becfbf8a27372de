#include "platform/linux/X11KeyCodes.h"
#include "platform/Hotkey.h"

#include <gtest/gtest.h>

namespace sagwerk {
namespace {

// Every X key has exactly one code of the program's, and only that code
// leads back to it: a stored code must never stand for a key that has
// another one.
TEST(X11KeyCodesTest, EveryKeyHasOneCodeAndOnlyThatCodeLeadsBack) {
    for (unsigned x = 0; x < 256; ++x) {
        SCOPED_TRACE(x);
        const std::int64_t program = x11::programKeyCode(x);
        EXPECT_EQ(x11::xKeyCode(program), x);
        // The same key moved past the program's codes.
        if (program != x11::unlistedBase + x) {
            EXPECT_EQ(x11::xKeyCode(x11::unlistedBase + x), std::nullopt);
        }
    }
    struct Case {
        std::int64_t program;
        std::optional<unsigned> x;
    };
    for (const Case& c : std::initializer_list<Case>{{61, 108u},
                                                     {x11::unlistedBase + 38, 38u},
                                                     {x11::unlistedBase + 108, std::nullopt},
                                                     {x11::unlistedBase + 9, std::nullopt},
                                                     {x11::unlistedBase + 256, std::nullopt},
                                                     {x11::unlistedBase - 1, std::nullopt},
                                                     {-1, std::nullopt},
                                                     {63, std::nullopt}}) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(x11::xKeyCode(c.program), c.x);
    }
    // The key tables know Caps Lock by the same code as this one.
    EXPECT_EQ(x11::programKeyCode(x11::capsLockKeyCode), Hotkey::capsLockKeyCode);
}

} // namespace
} // namespace sagwerk
