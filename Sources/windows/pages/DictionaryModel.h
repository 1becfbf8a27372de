#pragma once

#include "stores/Config.h"

#include <QString>

#include <optional>
#include <vector>

namespace sagwerk {

class ConfigStore;

// One line of the dictionary page: a term, or a correction from a
// misspelling (`wrong`) to the correct word.
struct DictItem {
    QString word;
    std::optional<QString> wrong;

    // "r:" + misspelling for a correction, "w:" + word for a term.
    QString id() const;
    bool operator==(const DictItem&) const = default;
};

enum class DictionarySort { newest, oldest, alphabetical };

namespace DictionaryModel {

inline constexpr DictionarySort sorts[] = {DictionarySort::newest, DictionarySort::oldest,
                                           DictionarySort::alphabetical};
// The menu label, which also names the order.
QString label(DictionarySort sort);
std::optional<DictionarySort> sortFromLabel(const QString& label);

// Terms in stored order, then corrections by misspelling (code points); kept
// when word or misspelling contains `search` (ignoring case), then ordered.
std::vector<DictItem> items(const Config& config, const QString& search, DictionarySort sort);

// Removes a correction by its misspelling, or every copy of a term.
void remove(Config& config, const DictItem& item);
void remove(ConfigStore& store, const DictItem& item);

} // namespace DictionaryModel

// The fields of the editor sheet and what saving them does.
class DictEditorModel final {
public:
    // The line being edited; none for a new entry.
    using Target = std::optional<DictItem>;

    // Filled from the target.
    explicit DictEditorModel(Target target = std::nullopt);

    const Target& target() const { return target_; }
    QString title() const;
    QString saveLabel() const;

    QString word;
    bool correct = false;
    QString wrong;

    bool canSave() const;
    // The edit: drop the old line, store the correction, keep the word as a term.
    void apply(Config& config) const;
    // One edit cycle on the store; only while canSave().
    void save(ConfigStore& store) const;

private:
    Target target_;
};

} // namespace sagwerk
