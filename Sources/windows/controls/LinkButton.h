#pragma once

#include <QAbstractButton>

namespace sagwerk {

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
