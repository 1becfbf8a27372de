#pragma once

#include "stores/Config.h"

#include <QString>

#include <optional>
#include <vector>

namespace sagwerk {

class ConfigStore;

// One line of the snippets page: a spoken trigger and its text.
struct SnippetItem {
    QString trigger;
    QString text;

    const QString& id() const { return trigger; }
    bool operator==(const SnippetItem&) const = default;
};

namespace SnippetsModel {

// All snippets, by trigger ignoring case (stable).
std::vector<SnippetItem> items(const Config& config);

void remove(Config& config, const SnippetItem& item);
void remove(ConfigStore& store, const SnippetItem& item);

} // namespace SnippetsModel

// The fields of the snippet editor sheet and what saving them does.
class SnippetEditorModel final {
public:
    // The snippet being edited; none for a new one.
    using Target = std::optional<SnippetItem>;

    explicit SnippetEditorModel(Target target = std::nullopt);

    const Target& target() const { return target_; }
    QString title() const;
    QString saveLabel() const;

    QString trigger;
    // Stored exactly as typed, line breaks and spaces included.
    QString text;

    bool canSave() const;
    // Renaming moves the snippet; a trigger in use gets the new text.
    void apply(Config& config) const;
    void save(ConfigStore& store) const;

private:
    Target target_;
};

} // namespace sagwerk
