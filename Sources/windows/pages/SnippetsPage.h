#pragma once

#include "windows/PageSkeleton.h"
#include "windows/pages/EditableRow.h"
#include "windows/pages/EditorSheet.h"
#include "windows/pages/SnippetsModel.h"

#include <QPointer>

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sagwerk {

class Card;
class ConfigStore;
class EmptyState;
class IconButton;
class ThemeLabel;

// One snippet: its trigger as a capsule in a column of 190, the text cut
// after three lines, and the edit and delete buttons, shown while the
// pointer is over the row (or the keyboard is in it), keeping their place.
class SnippetRow final : public EditableRow {
    Q_OBJECT

public:
    static constexpr int triggerColumn = 190;
    static constexpr int maximumLines = 3;

    explicit SnippetRow(const SnippetItem& item, QWidget* parent = nullptr);

    const SnippetItem& item() const { return item_; }
    // The text as the row shows it.
    QString shownText() const;

signals:
    void editRequested(const SnippetItem& item);
    void deleteRequested(const SnippetItem& item);

private:
    SnippetItem item_;
    QWidget* text_;
};

// The sheet that adds or edits a snippet: the trigger on one line, the text
// on many. Escape cancels; Return in the trigger field saves (in the text it
// starts a new line, which is part of the snippet).
class SnippetEditor final : public EditorSheet {
    Q_OBJECT

public:
    SnippetEditor(ConfigStore& store, const SnippetEditorModel::Target& target, QWidget* parent = nullptr);

    const SnippetEditorModel& model() const { return model_; }
    QLineEdit* triggerField() const { return trigger_; }
    QPlainTextEdit* textField() const { return text_; }

private:
    void sync();
    void save() override;

    ConfigStore& store_;
    SnippetEditorModel model_;
    QLineEdit* trigger_;
    QPlainTextEdit* text_;
};

// The page "Snippets": spoken triggers and their texts, sorted by trigger;
// adding and editing in a sheet, deleting at once.
class SnippetsPage final : public PageSkeleton {
    Q_OBJECT

public:
    explicit SnippetsPage(ConfigStore& store, QWidget* parent = nullptr);

    // Places a widget (the broken-file banner, the first-visit hint) above the list.
    void addAboveContent(QWidget* widget);

    QPushButton* addButton() const { return add_; }
    std::vector<SnippetRow*> rows() const;
    EmptyState* emptyState() const { return empty_; }
    Card* card() const { return card_; }
    SnippetEditor* editor() const { return editor_; }

    SnippetEditor* openEditor(const SnippetEditorModel::Target& target);
    void refresh();

private:
    ConfigStore& store_;
    QPushButton* add_;
    Card* card_;
    EmptyState* empty_;
    QWidget* list_;
    QPointer<SnippetEditor> editor_;
};

} // namespace sagwerk
