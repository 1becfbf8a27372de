#pragma once

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace sagwerk {

// The frame the pages' editor sheets share: a title, the fields the sheet
// adds, then "Abbrechen" and the save button. Escape cancels, Return saves;
// the save button stays dimmed while there is nothing to save.
class EditorSheet : public QDialog {
    Q_OBJECT

public:
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

protected:
    EditorSheet(const QString& title, const QString& saveLabel, int width, QWidget* parent);

    // Where the sheet adds its fields, below the title.
    QVBoxLayout* stack() const { return stack_; }
    // Puts the buttons below the fields; call once the fields are in.
    void addButtons();
    // Saves what the fields hold and closes the sheet, unless there is
    // nothing to save.
    virtual void save() = 0;

    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* stack_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Dims a button to half its opacity while it is disabled.
void dimWhenDisabled(QPushButton* button);

} // namespace sagwerk
