#pragma once

#include <QWidget>

namespace sagwerk {

class IconButton;

// A list row with an edit and a delete button that show while the pointer is
// over the row (or the keyboard is in it) and keep their place otherwise.
// The row lays out buttons() itself.
class EditableRow : public QWidget {
    Q_OBJECT

public:
    explicit EditableRow(QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    bool buttonsShown() const { return buttonsShown_; }
    IconButton* editButton() const { return edit_; }
    // Names the two buttons after the entry they act on ("Löschen: Kubernetes").
    void setSubject(const QString& subject);
    IconButton* deleteButton() const { return delete_; }

protected:
    // The two buttons side by side, for the row's layout.
    QWidget* buttons() const { return buttons_; }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showButtons();

    QWidget* buttons_;
    IconButton* edit_;
    IconButton* delete_;
    bool hovering_ = false;
    bool buttonsShown_ = false;
};

} // namespace sagwerk
