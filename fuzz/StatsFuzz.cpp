// stats.json as found on disk, possibly edited by hand.

#include "FuzzInput.h"
#include "stores/StatsStore.h"

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto storage = StatsStore::decode(fuzz::bytes(data, size));
    if (!storage)
        return 0;
    // The all-time sum of the days, as the statistics page adds them.
    StatsStore::Day sum;
    for (const auto& [key, day] : storage->days)
        sum += day;

    // What was read is written and reads back; a date far beyond any real
    // one may lose milliseconds on the way.
    auto again = StatsStore::decode(StatsStore::encode(*storage));
    fuzz::require(again.has_value(), "the written statistics do not read back");
    fuzz::require(again->since.has_value() == storage->since.has_value(), "since changed");
    again->since = storage->since;
    fuzz::require(*again == *storage, "the statistics read back differently");
    return 0;
}
