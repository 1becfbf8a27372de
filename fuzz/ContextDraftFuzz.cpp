// The LLM context card's draft: whatever is typed or pasted is kept to 1000
// user-perceived characters, cut at a character boundary.

#include "FuzzInput.h"
#include "stores/ConfigStore.h"
#include "stores/Scheduler.h"
#include "windows/controls/InstructionsDraft.h"

#include <cstdlib>

using namespace sagwerk;

namespace {

// Saves are never due: only the editing is fuzzed, not the disk.
class NoTime final : public Scheduler {
public:
    // The clock never moves and timers handed out are never run, so the draft's save never fires.
    double now() const override { return 0; }
    TimerHandle after(double, std::function<void()>) override { return TimerHandle::make(); }
    TimerHandle every(double, std::function<void()>) override { return TimerHandle::make(); }
    // Posted and background work is dropped without running.
    void post(std::function<void()>) override {}
    void background(std::function<void()>) override {}
};

} // namespace

// Runs once before any input. It points HOME and the XDG folders at the scratch folder, so
// ConfigStore::shared() uses files there. This has to happen before the first input builds the
// static draft.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The configuration store reads its file: never the user's.
    const QByteArray home = QFile::encodeName(fuzz::scratchFolder());
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", home.constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The draft is kept across inputs, so each change starts from the state the last input left.
    static NoTime time;
    static InstructionsDraft draft(ConfigStore::shared(), time);
    // Invalid UTF-8 is replaced, so any byte string is a valid typed text.
    const QString typed = QString::fromUtf8(fuzz::bytes(data, size));
    const int count = InstructionsDraft::characterCount(typed);
    // Every character takes at least one UTF-16 unit, so its count cannot exceed typed.size().
    fuzz::require(count >= 0 && count <= typed.size(), "more characters than code units");

    const auto cut = draft.change(typed);
    // A cut is returned exactly when the typed text holds more characters than the limit.
    fuzz::require(cut.has_value() == (count > InstructionsDraft::limit),
                  "cut although within the limit, or not");
    if (cut) {
        fuzz::require(typed.startsWith(*cut), "the cut text is no beginning of the typed one");
        fuzz::require(InstructionsDraft::characterCount(*cut) == InstructionsDraft::limit,
                      "the cut text does not hold the limit");
        // A trailing high surrogate would mean a pair was split.
        fuzz::require(!cut->back().isHighSurrogate(), "the cut splits a character");
        // Feeding the cut text back must leave it as it is.
        fuzz::require(!draft.change(*cut).has_value(), "the cut text is cut again");
    }
    // The first byte, 0 to 255, is the number asked for. Example: 5 asked of a 3-character text
    // must give all 3, which is min(5, 3).
    const int some = size > 0 ? data[0] : 0;
    const QString first = InstructionsDraft::firstCharacters(typed, some);
    fuzz::require(typed.startsWith(first) &&
                      InstructionsDraft::characterCount(first) == std::min(some, count),
                  "the first characters are not the beginning");
    return 0;
}
