// The key tables: "hotkeyKeyCode" as stored (any number a hand-edited
// defaults.json holds) and X key codes as the server reports them.

#include "FuzzInput.h"
#include "platform/Hotkey.h"
#include "platform/linux/X11KeyCodes.h"

#include <cstring>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t stored = 0;
    std::memcpy(&stored, data, std::min(size, sizeof stored));
    const unsigned x = size > sizeof stored ? data[sizeof stored] : 0;

    // Every X key maps to one program code and back.
    const std::int64_t program = x11::programKeyCode(x);
    fuzz::require(x11::xKeyCode(program) == x, "an X key code does not come back");

    // A stored code names its key, and a listed key is the one X reports.
    fuzz::require(!Hotkey::name(stored).isEmpty(), "a key without a name");
    if (const auto key = x11::xKeyCode(stored))
        fuzz::require(x11::programKeyCode(*key) == stored, "a stored code maps to another key");
    if (Hotkey::isFunctionKey(stored) ||
        (Hotkey::isModifier(stored) && Hotkey::name(stored) != QLatin1String("Fn")))
        fuzz::require(x11::xKeyCode(stored).has_value(), "a selectable key has no X key code");
    fuzz::require(!(Hotkey::isFunctionKey(stored) && Hotkey::isModifier(stored)), "a key is two kinds");
    // Keys outside the tables never count as a selectable key.
    if (stored >= x11::unlistedBase)
        fuzz::require(!Hotkey::isModifier(stored) && !Hotkey::isFunctionKey(stored),
                      "an unlisted key selectable");
    return 0;
}
