#pragma once

#include <QAbstractButton>

namespace sagwerk {

// An on/off switch tinted with the accent: a checkable button drawn as a
// track with a sliding knob.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text link in the accent that opens its address in the default browser.
class LinkButton final : public QAbstractButton {
    Q_OBJECT

public:
    LinkButton(const QString& text, QString address, QWidget* parent = nullptr);

    const QString& address() const { return address_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString address_;
};

} // namespace sagwerk
