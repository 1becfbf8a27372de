/*
 * Builds the dictionary page's list from the config's terms and correction map, filters and orders
 * it, and applies deletions and editor saves to a Config. items() puts terms first in stored
 * order, then corrections sorted by their normalized misspelling. remove() and
 * DictEditorModel::apply() change a Config in place. Their ConfigStore overloads wrap them in
 * store.update, so one user action is one update. Terms and map keys are compared with
 * UserText::equivalent, so two equivalent spellings count as one entry.
 */
#include "windows/pages/DictionaryModel.h"

#include "stores/ConfigStore.h"
#include "stores/TextAnalysis.h"
#include "windows/pages/UserText.h"

#include <algorithm>

namespace sagwerk {

namespace {

// Drops every term equivalent to `word`, not just the first, so duplicate copies go together.
void removeTerm(Config& config, const QString& word) {
    config.dictionary.removeIf([&](const QString& term) { return UserText::equivalent(term, word); });
}

// Map keys are told apart up to canonical equivalence, so an equivalent
// spelling names the same entry.
void removeKey(std::map<QString, QString>& map, const QString& key) {
    std::erase_if(map, [&](const auto& entry) { return UserText::equivalent(entry.first, key); });
}

} // namespace

// The prefix keeps a term and a correction apart even when their text is the same: a term "Xy"
// gives "w:Xy" and a correction from "Xy" gives "r:Xy".
QString DictItem::id() const {
    return wrong ? QStringLiteral("r:") + *wrong : QStringLiteral("w:") + word;
}

namespace DictionaryModel {

QString label(DictionarySort sort) {
    switch (sort) {
    case DictionarySort::newest:
        return QStringLiteral("Neueste zuerst");
    case DictionarySort::oldest:
        return QStringLiteral("Älteste zuerst");
    case DictionarySort::alphabetical:
        return QStringLiteral("Alphabetisch (A–Z)");
    }
    // Reached only for a value outside the enum; the empty label then matches no menu entry in
    // sortFromLabel.
    return {};
}

std::optional<DictionarySort> sortFromLabel(const QString& text) {
    for (DictionarySort sort : sorts)
        if (label(sort) == text)
            return sort;
    return std::nullopt;
}

std::vector<DictItem> items(const Config& config, const QString& search, DictionarySort sort) {
    std::vector<DictItem> list;
    list.reserve(static_cast<std::size_t>(config.dictionary.size()) + config.replacements.size());
    for (const QString& term : config.dictionary)
        list.push_back({term, std::nullopt});

    // Each correction is paired with its NFC form and a pointer into the map. The pointers are
    // only used within this call, while config is not changed.
    std::vector<std::pair<QString, const std::pair<const QString, QString>*>> corrections;
    corrections.reserve(config.replacements.size());
    for (const auto& entry : config.replacements)
        corrections.emplace_back(TextAnalysis::nfc(entry.first), &entry);
    // Stable, so two keys with the same NFC form keep the map's order between them.
    std::stable_sort(corrections.begin(), corrections.end(), [](const auto& a, const auto& b) {
        return TextAnalysis::codePointLess(a.first, b.first);
    });
    for (const auto& [key, entry] : corrections)
        list.push_back({entry->second, entry->first});

    if (!search.isEmpty()) {
        std::erase_if(list, [&](const DictItem& item) {
            return !UserText::containsIgnoringCase(item.word, search) &&
                   !(item.wrong && UserText::containsIgnoringCase(*item.wrong, search));
        });
    }

    // "newest" reverses the whole list, so corrections come first in descending misspelling order,
    // followed by terms from the last stored to the first.
    switch (sort) {
    case DictionarySort::newest:
        std::reverse(list.begin(), list.end());
        break;
    case DictionarySort::oldest:
        break;
    case DictionarySort::alphabetical:
        // Stable, so words that compare equal ignoring case keep the stored order, terms before
        // corrections.
        std::stable_sort(list.begin(), list.end(), [](const DictItem& a, const DictItem& b) {
            return UserText::lessIgnoringCase(a.word, b.word);
        });
        break;
    }
    return list;
}

void remove(Config& config, const DictItem& item) {
    // Deleting a correction removes only its map entry; its word stays in the dictionary as a
    // term.
    if (item.wrong)
        removeKey(config.replacements, *item.wrong);
    else
        removeTerm(config, item.word);
}

void remove(ConfigStore& store, const DictItem& item) {
    store.update([&](Config& config) { remove(config, item); });
}

} // namespace DictionaryModel

DictEditorModel::DictEditorModel(Target target)
    : target_(std::move(target)) {
    // For a new entry (no target), the fields stay empty and correct stays false.
    if (target_) {
        word = target_->word;
        if (target_->wrong) {
            correct = true;
            wrong = *target_->wrong;
        }
    }
}

QString DictEditorModel::title() const {
    return target_ ? QStringLiteral("Eintrag bearbeiten") : QStringLiteral("Zum Wörterbuch hinzufügen");
}

QString DictEditorModel::saveLabel() const {
    return target_ ? QStringLiteral("Speichern") : QStringLiteral("Hinzufügen");
}

bool DictEditorModel::canSave() const {
    // A word that is blank after trimming never saves. With correct on, the misspelling must be
    // non-blank too; for example, word "Typo" with misspelling "  " cannot be saved.
    if (UserText::trimmed(word).isEmpty())
        return false;
    return !correct || !UserText::trimmed(wrong).isEmpty();
}

void DictEditorModel::apply(Config& config) const {
    const QString w = UserText::trimmed(word);
    const QString m = UserText::trimmed(wrong);
    // The old line goes first, so renaming the term "Foo" to "Bar" removes "Foo" before "Bar" is
    // added, and editing a correction can move it to a new misspelling.
    if (target_)
        DictionaryModel::remove(config, *target_);
    if (correct) {
        // Equivalent but differently written keys are erased before the assignment, so the map
        // never holds two entries for one misspelling.
        removeKey(config.replacements, m);
        config.replacements[m] = w;
    }
    // The word is also kept as a term unless an equivalent term already exists, so a saved
    // correction always leaves its word in the dictionary.
    const bool known = std::any_of(config.dictionary.cbegin(), config.dictionary.cend(),
                                   [&](const QString& term) { return UserText::equivalent(term, w); });
    if (!known)
        config.dictionary.append(w);
}

void DictEditorModel::save(ConfigStore& store) const {
    // Returns without touching the store when the fields are incomplete.
    if (!canSave())
        return;
    store.update([this](Config& config) { apply(config); });
}

} // namespace sagwerk
