// What the history page shows from history.json as found on disk: the
// entries grouped by day, their titles, times and row buttons.

#include "FuzzInput.h"
#include "stores/HistoryStore.h"
#include "windows/HistoryPage.h"

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A rejected file ends the run; only decoded histories are shown.
    const auto entries = HistoryStore::decode(fuzz::bytes(data, size));
    if (!entries)
        return 0;
    // Decoding may never yield more entries than the store keeps.
    fuzz::require(entries->size() <= HistoryStore::capacity, "more entries than the history keeps");
    const auto groups = HistoryPage::groups(*entries);
    std::size_t shown = 0;
    // Taken from the clock, so the day titles depend on the day the fuzzer runs.
    const QDate today = QDate::currentDate();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const HistoryPage::DayGroup& group = groups[g];
        fuzz::require(!group.entries.empty(), "an empty day");
        // Days must strictly descend, newest first, which also rules out one day appearing twice.
        fuzz::require(g == 0 || groups[g - 1].day > group.day, "days out of order");
        fuzz::require(!HistoryPage::dayTitle(group.day, today).isEmpty(), "a day without a title");
        for (const HistoryEntry& entry : group.entries) {
            // Grouping is by local date, so the check converts with toLocalTime.
            fuzz::require(entry.date.toLocalTime().date() == group.day, "an entry under another day");
            fuzz::require(!HistoryPage::timeText(entry.date).isEmpty(), "an entry without a time");
            // Each entry is checked both while recording and while not.
            for (const bool recording : {false, true}) {
                const HistoryPage::RowFacts facts = HistoryPage::facts(entry, recording);
                fuzz::require(facts.rawDiffers == HistoryPage::rawDiffers(entry), "raw differs, or not");
                const auto buttons = HistoryPage::toolbar(facts, false);
                // The toolbar must have at least one button, and its size must match the room
                // buttonCount reserves.
                fuzz::require(!buttons.empty() &&
                                  static_cast<int>(buttons.size()) == HistoryPage::buttonCount(facts),
                              "the room kept for the toolbar does not fit its buttons");
            }
        }
        shown += group.entries.size();
    }
    // Counts only: the groups together must hold as many entries as were decoded.
    fuzz::require(shown == entries->size(), "entries lost or doubled in the groups");
    return 0;
}
