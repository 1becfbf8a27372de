// config.json as the user may have edited it.

#include "FuzzInput.h"
#include "stores/Config.h"

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = Config::decode(fuzz::bytes(data, size));
    if (const auto* error = std::get_if<Config::DecodeError>(&decoded)) {
        // A broken file always shows a reason.
        fuzz::require(!Config::describe(*error).isEmpty(), "a failure without a reason");
        return 0;
    }
    // What was read is written whole and reads back the same.
    const Config& config = std::get<Config>(decoded);
    const QByteArray written = Config::encode(config);
    fuzz::require(!written.isEmpty(), "a decoded value that does not encode");
    const auto again = Config::decode(written);
    fuzz::require(std::holds_alternative<Config>(again) && std::get<Config>(again) == config,
                  "the written file reads back differently");
    return 0;
}
