/*
 * Edits a dictionary entry in a sheet: a word field, a switch for correcting a misspelling, an
 * explanation and a misspelling field shown only while the switch is on. Every edit runs sync,
 * which copies the widgets into the DictEditorModel, shows or hides the misspelling field and
 * enables Save when the model allows it. save runs sync once more, stores through the model into
 * the ConfigStore and closes the sheet.
 */
#include "windows/pages/DictEditor.h"

#include "windows/controls/ToggleSwitch.h"
#include "windows/theme/Components.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sagwerk {

DictEditor::DictEditor(ConfigStore& store, const DictEditorModel::Target& target, QWidget* parent)
    : EditorSheet(DictEditorModel(target).title(), DictEditorModel(target).saveLabel(), 420, parent)
    , store_(store)
    , model_(target)
    , word_(field(new QLineEdit))
    , correct_(new ToggleSwitch(QStringLiteral("Eine Fehlschreibung korrigieren")))
    , wrong_(field(new QLineEdit)) {
    QVBoxLayout* stack = this->stack();

    word_->setPlaceholderText(QStringLiteral("Neues Wort"));
    // Named after what it holds, whether the sheet adds or edits.
    word_->setAccessibleName(QStringLiteral("Wort"));
    word_->setText(model_.word);
    stack->addWidget(word_);

    correct_->setChecked(model_.correct);
    stack->addWidget(correct_);
    auto* explanation = new ThemeLabel(
        QStringLiteral("Dann ersetzt sag-werk die falsche Schreibweise automatisch durch dein Wort."), 12,
        QFont::Normal, Theme::Tone::secondary);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    wrong_->setPlaceholderText(QStringLiteral("Falsche Schreibweise"));
    wrong_->setAccessibleName(QStringLiteral("Falsche Schreibweise"));
    wrong_->setText(model_.wrong);
    stack->addWidget(wrong_);
    addButtons();

    connect(word_, &QLineEdit::textChanged, this, &DictEditor::sync);
    connect(wrong_, &QLineEdit::textChanged, this, &DictEditor::sync);
    connect(correct_, &QAbstractButton::toggled, this, &DictEditor::sync);
    // The first sync sets the misspelling field's visibility and Save's state before the sheet is
    // shown.
    sync();
    word_->setFocus();
}

void DictEditor::sync() {
    model_.word = word_->text();
    model_.correct = correct_->isChecked();
    model_.wrong = wrong_->text();
    // True only when the visibility must flip, e.g. the field hidden while correct is on; the
    // sheet then resizes to the added or removed field.
    if (wrong_->isHidden() == model_.correct) {
        wrong_->setVisible(model_.correct);
        adjustSize();
    }
    saveButton()->setEnabled(model_.canSave());
}

void DictEditor::save() {
    // Synced again so canSave checks, and save stores, the fields as they are now.
    sync();
    // Checked again here instead of relying on the Save button being disabled.
    if (!model_.canSave())
        return;
    model_.save(store_);
    // The sheet closes only after the entry is written to the store.
    accept();
}

} // namespace sagwerk
