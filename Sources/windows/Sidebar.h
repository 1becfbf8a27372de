#pragma once

#include "windows/Page.h"

#include <QAbstractButton>
#include <QWidget>
#include <map>
#include <vector>

namespace sagwerk {

class SymbolLabel;

// One page's entry in the sidebar: icon and title, the card colour with an
// outline when selected. The whole row is the button.
class SidebarButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarButton(Page page, QWidget* parent = nullptr);

    Page page() const { return page_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Page page_;
};

// The main window's left column: the logo and name, a button per page, and
// at the bottom the three hints, the first naming the chosen activation key.
class Sidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 220;

    explicit Sidebar(Page page, QWidget* parent = nullptr);

    void setPage(Page page);
    SidebarButton* button(Page page) const { return buttons_.at(page); }
    SymbolLabel* keyHint() const { return keyHint_; }

signals:
    void pageChosen(Page page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshKeyHint();
    void fitHints();

    std::map<Page, SidebarButton*> buttons_;
    SymbolLabel* keyHint_;
    std::vector<SymbolLabel*> hints_; // the key hint, the double tap, Escape
};

} // namespace sagwerk
