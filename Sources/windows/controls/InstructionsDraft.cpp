#include "windows/controls/InstructionsDraft.h"

#include "stores/ConfigStore.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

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

InstructionsDraft::Excess InstructionsDraft::excessOfInsertion(const QString& before, const QString& after,
                                                               int caret) {
    const auto n = static_cast<int>(after.size());
    const auto m = static_cast<int>(before.size());
    const int common = std::min(n, m);
    // What follows the caret was there before the edit; failing that, the
    // longest common end.
    int suffix = std::clamp(n - caret, 0, common);
    if (QStringView(after).right(suffix) != QStringView(before).right(suffix)) {
        suffix = 0;
        while (suffix < common && after[n - 1 - suffix] == before[m - 1 - suffix])
            ++suffix;
    }
    int prefix = 0;
    while (prefix < common - suffix && after[prefix] == before[prefix])
        ++prefix;
    // Never between the two halves of a surrogate pair.
    if (prefix > 0 && after[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && after[n - suffix].isLowSurrogate())
        --suffix;

    const QString head = after.left(prefix);
    const QString tail = after.right(suffix);
    const QString inserted = after.mid(prefix, n - suffix - prefix);
    std::vector<int> ends{0};
    forEachCharacterEnd(inserted, [&](int end) {
        ends.push_back(end);
        return true;
    });
    const auto fits = [&](int end) { return characterCount(head + inserted.left(end) + tail) <= limit; };
    // The longest start of the insertion that fits.
    std::size_t low = 0;
    std::size_t high = ends.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (fits(ends[middle]))
            low = middle;
        else
            high = middle - 1;
    }
    return {prefix + ends[low], n - suffix};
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
