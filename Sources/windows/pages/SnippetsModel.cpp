/*
 * Reads and edits the snippet map in Config. items lists the map sorted by trigger ignoring case,
 * remove drops a snippet, and SnippetEditorModel holds the editor's fields and writes them back.
 * The ConfigStore overloads run the same edits inside store.update, and triggers are matched
 * through UserText::equivalent.
 */
#include "windows/pages/SnippetsModel.h"

#include "stores/ConfigStore.h"
#include "windows/pages/UserText.h"

#include <algorithm>

namespace sagwerk {

namespace {

// An equivalent spelling of a trigger names the same snippet.
void removeTrigger(Config& config, const QString& trigger) {
    // Every entry whose key is equivalent goes, not just an exact match, so several may be removed
    // at once.
    std::erase_if(config.snippets,
                  [&](const auto& entry) { return UserText::equivalent(entry.first, trigger); });
}

} // namespace

namespace SnippetsModel {

std::vector<SnippetItem> items(const Config& config) {
    std::vector<SnippetItem> list;
    list.reserve(config.snippets.size());
    for (const auto& [trigger, text] : config.snippets)
        list.push_back({trigger, text});
    std::stable_sort(list.begin(), list.end(), [](const SnippetItem& a, const SnippetItem& b) {
        return UserText::lessIgnoringCase(a.trigger, b.trigger);
    });
    return list;
}

void remove(Config& config, const SnippetItem& item) {
    removeTrigger(config, item.trigger);
}

void remove(ConfigStore& store, const SnippetItem& item) {
    store.update([&](Config& config) { remove(config, item); });
}

} // namespace SnippetsModel

SnippetEditorModel::SnippetEditorModel(Target target)
    : target_(std::move(target)) {
    if (target_) {
        trigger = target_->trigger;
        text = target_->text;
    }
}

QString SnippetEditorModel::title() const {
    return target_ ? QStringLiteral("Snippet bearbeiten") : QStringLiteral("Neues Snippet");
}

QString SnippetEditorModel::saveLabel() const {
    return target_ ? QStringLiteral("Speichern") : QStringLiteral("Hinzufügen");
}

bool SnippetEditorModel::canSave() const {
    // Only the trigger is trimmed here, so text made only of spaces still counts as non-empty.
    return !UserText::trimmed(trigger).isEmpty() && !text.isEmpty();
}

void SnippetEditorModel::apply(Config& config) const {
    const QString t = UserText::trimmed(trigger);
    // Dropping the old trigger first makes a rename move the snippet. Any snippet already under
    // the new trimmed trigger is then replaced, so renaming a to b when b exists leaves b with
    // this text.
    if (target_)
        removeTrigger(config, target_->trigger);
    removeTrigger(config, t);
    config.snippets[t] = text;
}

void SnippetEditorModel::save(ConfigStore& store) const {
    if (!canSave())
        return;
    store.update([this](Config& config) { apply(config); });
}

} // namespace sagwerk
