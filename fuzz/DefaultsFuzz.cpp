// defaults.json as found on disk, possibly edited by hand: every setting
// reads as its own type or falls back to its default.

#include "FuzzInput.h"
#include "stores/UserDefaults.h"

#include <cmath>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // UserDefaults reads its settings from a file, so the input is written to one first.
    const UserDefaults defaults(fuzz::inputFile(fuzz::bytes(data, size), "defaults.json"));
    // Each setting name is read through every typed getter.
    for (const char* key : {"keepAudio", "hotkeyKeyCode", "whisperModel", "modelBaseURL", "dongleDock",
                            "dongleVisible", "updateFeedURL", "updateAutomaticChecks", "soundVolume"}) {
        // The raw JSON value is what each typed read is checked against.
        const auto raw = defaults.object(key);
        const auto flag = defaults.get<bool>(key);
        const auto whole = defaults.get<std::int64_t>(key);
        const auto number = defaults.get<double>(key);
        const auto text = defaults.get<QString>(key);
        fuzz::require(flag.has_value() == (raw && raw->is_boolean()), "a Bool read differently");
        fuzz::require(text.has_value() == (raw && raw->is_string()), "a string read differently");
        // This holds only one way: a number may still give no whole value, but a whole value may
        // never come from anything other than a number.
        fuzz::require(!whole || (raw && raw->is_number()), "a whole number from no number");
        fuzz::require(!number || (raw && raw->is_number() && std::isfinite(*number)),
                      "a number from no number");
        // A Bool setting with default true must give the stored Bool, or true when the key is
        // missing or not a Bool.
        fuzz::require(defaults.value(Setting<bool>{key, true}) == flag.value_or(true),
                      "a Bool default broke");
    }
    return 0;
}
