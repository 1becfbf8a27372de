#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace sagwerk {

// The frame a page of the main window stands in: a vertical scroll area on
// the page background whose content is one stack, padded 36 left and right,
// 44 at the top and 36 at the bottom. Header, banner, hint and content go
// into stack() in that order.
class PageScaffold : public QScrollArea {
    Q_OBJECT

public:
    explicit PageScaffold(int spacing, QWidget* parent = nullptr);

    QVBoxLayout* stack() const { return stack_; }
    QWidget* content() const { return content_; }

    // A section caption: 12 pt semibold, secondary, upper case, tracking 0.6.
    static QWidget* caption(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    QVBoxLayout* stack_;
};

} // namespace sagwerk
