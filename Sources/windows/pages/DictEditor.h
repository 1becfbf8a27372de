#pragma once

#include "windows/pages/DictionaryModel.h"
#include "windows/pages/EditorSheet.h"

class QLineEdit;

namespace sagwerk {

class ConfigStore;
class ToggleSwitch;

// The sheet that adds or edits a dictionary line: the word, the switch for a
// correction and then the misspelling.
class DictEditor final : public EditorSheet {
    Q_OBJECT

public:
    DictEditor(ConfigStore& store, const DictEditorModel::Target& target, QWidget* parent = nullptr);

    const DictEditorModel& model() const { return model_; }
    QLineEdit* wordField() const { return word_; }
    ToggleSwitch* correctSwitch() const { return correct_; }
    QLineEdit* wrongField() const { return wrong_; }

private:
    void sync();
    void save() override;

    ConfigStore& store_;
    DictEditorModel model_;
    QLineEdit* word_;
    ToggleSwitch* correct_;
    QLineEdit* wrong_;
};

} // namespace sagwerk
