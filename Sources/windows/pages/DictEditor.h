#pragma once

#include "windows/pages/DictionaryModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace sagwerk {

class ConfigStore;
class Switch;

// The sheet that adds or edits a dictionary line: the word, the switch for a
// correction and then the misspelling. Escape cancels, Return saves; the
// save button stays dimmed while there is nothing to save.
class DictEditor final : public QDialog {
    Q_OBJECT

public:
    DictEditor(ConfigStore& store, const DictEditorModel::Target& target, QWidget* parent = nullptr);

    const DictEditorModel& model() const { return model_; }
    QLineEdit* wordField() const { return word_; }
    Switch* correctSwitch() const { return correct_; }
    QLineEdit* wrongField() const { return wrong_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void save();

    ConfigStore& store_;
    DictEditorModel model_;
    QLineEdit* word_;
    Switch* correct_;
    QLineEdit* wrong_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Dims a button to half its opacity while it is disabled.
void dimWhenDisabled(QPushButton* button);

} // namespace sagwerk
