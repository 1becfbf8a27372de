#pragma once

#include <QComboBox>

namespace sagwerk {

// A pop-up choice in the program's look: the chosen entry on the card colour
// in a rounded outline with an up-down chevron, the list opening below. It
// stays a QComboBox for the keyboard, the wheel and the accessibility bus.
class PopupPicker final : public QComboBox {
    Q_OBJECT

public:
    static constexpr int height = 30;
    static constexpr qreal radius = 8;

    explicit PopupPicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void showPopup() override;
    // Whether the list is open.
    bool popupOpen() const;

signals:
    // After the list closed and its choice, if any, was made.
    void popupClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Marks the chosen entry in the list, where a screen reader looks for
    // it, and reports a new one as a change of the picker's text.
    void markChosen();

    bool hovering_ = false;
    // From opening the list until its choice is made.
    bool listShown_ = false;
    QString shown_;
};

} // namespace sagwerk
