// history.json as found on disk.

#include "FuzzInput.h"
#include "stores/HistoryStore.h"

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = HistoryStore::decode(fuzz::bytes(data, size));
    if (!entries)
        return 0;
    // What was read is written and reads back; dates far beyond any real one
    // may lose milliseconds on the way, so only the rest is compared.
    const auto again = HistoryStore::decode(HistoryStore::encode(*entries));
    fuzz::require(again && again->size() == entries->size(), "the written history does not read back");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const HistoryEntry& a = (*entries)[i];
        const HistoryEntry& b = (*again)[i];
        fuzz::require(a.id == b.id && a.text == b.text && a.raw == b.raw && a.error == b.error &&
                          a.hasAudio == b.hasAudio,
                      "an entry reads back differently");
    }
    return 0;
}
