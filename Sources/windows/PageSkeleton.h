#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace sagwerk {

class ThemeLabel;

// What every page of the main window is built on: a vertical scroll view
// around a stack padded 36 left and right, 44 at the top and 36 at the bottom;
// pages add their header, banner, hint and content in that order.
class PageSkeleton : public QScrollArea {
    Q_OBJECT

public:
    explicit PageSkeleton(int spacing, QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    QVBoxLayout* stack() const { return stack_; }
    QWidget* content() const { return content_; }
    // Scrolls so that the whole of `widget` shows, with a little room around
    // it; its top first when it is taller than the view.
    void reveal(QWidget* widget);

    // Shows or hides a part of a page. A part not placed in its page yet is a
    // window of its own: shown, it would open on the screen for a moment (and
    // close the menu the user has open); it is left to show with its page.
    static void setShown(QWidget& part, bool shown);

    // A caption inside a page: 12 pt semibold, secondary, upper case, tracking 0.6.
    static ThemeLabel* sectionCaption(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Tab follows the page as it shows, whatever order its parts were made in.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateHover();
    // The bus lists a widget's children in the order they were made in; a
    // part put above others later (the hint, the banner) moves to its place.
    void keepReadingOrder();

    QWidget* content_;
    bool hoverUpdatePending_ = false;
    QVBoxLayout* stack_;
};

} // namespace sagwerk
