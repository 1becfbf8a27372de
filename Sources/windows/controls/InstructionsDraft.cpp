#include "windows/controls/InstructionsDraft.h"

#include "stores/ConfigStore.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace sagwerk {

namespace {

// Calls fn with the UTF-16 offset after each user-perceived character, until
// fn returns false. Falls back to code units when ICU has no break rules.
void forEachCharacterEnd(const QString& text, const std::function<bool(int)>& fn) {
    const icu::UnicodeString view(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        for (int i = 1; i <= text.size(); ++i)
            if (!fn(i))
                return;
        return;
    }
    it->setText(view);
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
        if (!fn(end))
            return;
}

} // namespace

InstructionsDraft::InstructionsDraft(ConfigStore& store, Scheduler& scheduler)
    : store_(store)
    , scheduler_(scheduler) {}

int InstructionsDraft::characterCount(const QString& text) {
    int count = 0;
    forEachCharacterEnd(text, [&](int) {
        ++count;
        return true;
    });
    return count;
}

QString InstructionsDraft::firstCharacters(const QString& text, int count) {
    if (count <= 0)
        return {};
    int seen = 0;
    int cut = static_cast<int>(text.size());
    forEachCharacterEnd(text, [&](int end) {
        if (++seen < count)
            return true;
        cut = end;
        return false;
    });
    return text.left(cut);
}

QString InstructionsDraft::appear() {
    const QString stored = store_.config().llm.instructions;
    if (const auto cut = change(stored))
        change(*cut);
    return text_;
}

std::optional<QString> InstructionsDraft::change(const QString& value) {
    text_ = value;
    if (characterCount(value) > limit)
        return firstCharacters(value, limit);
    scheduleSave(value);
    return std::nullopt;
}

void InstructionsDraft::scheduleSave(const QString& value) {
    pendingSave_.cancel();
    // The work holds the store and its own copy of the value, so it may run
    // after the card is gone.
    ConfigStore* store = &store_;
    pendingWork_ = [store, value] {
        if (value == store->config().llm.instructions)
            return;
        store->update([&value](Config& config) { config.llm.instructions = value; });
    };
    pendingSave_ = scheduler_.after(saveDelay, pendingWork_);
}

void InstructionsDraft::disappear() {
    if (pendingWork_)
        pendingWork_();
}

} // namespace sagwerk
