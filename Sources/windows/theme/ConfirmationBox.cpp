#include "windows/theme/ConfirmationBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>

namespace sagwerk {

namespace {
// The window icon, minimise, maximise and close, each about as wide as the
// bar is high, and room on both sides of the title.
constexpr int barHeightsBesideTitle = 6;

bool hasFrame(const QWidget* window) {
    return window && window->isVisible() && window->frameGeometry() != window->geometry();
}
} // namespace

ConfirmationBox::ConfirmationBox(QWidget* parent)
    : QMessageBox(parent) {}

int ConfirmationBox::titleWidth(const QString& title, const QWidget* framed) {
    // The title bar's font is the window manager's; Qt's guess at it is the
    // title bar font, and most window managers draw the title bold.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    int bar = metrics.height() + 8;
    int sides = 0;
    if (hasFrame(framed)) {
        bar = framed->geometry().top() - framed->frameGeometry().top();
        sides = framed->frameGeometry().width() - framed->geometry().width();
    }
    return metrics.horizontalAdvance(title) + barHeightsBesideTitle * bar + sides;
}

bool ConfirmationBox::event(QEvent* event) {
    // QMessageBox fixes its size on each of these; widen after it.
    const bool result = QMessageBox::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::WindowTitleChange:
        widen();
        break;
    default:
        break;
    }
    return result;
}

void ConfirmationBox::widen() {
    if (!isVisible() || !layout())
        return;
    // Before the first mapping its own frame is not known yet; the window it
    // belongs to has one from the same window manager.
    const QWidget* framed = hasFrame(this) ? this : parentWidget() ? parentWidget()->window() : nullptr;
    const int needed = titleWidth(windowTitle(), framed);
    if (width() >= needed)
        return;
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(needed)
                                                     : layout()->totalMinimumSize().height();
    setFixedSize(needed, height);
    // As QMessageBox does after sizing itself: the resize must not size it again.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}

} // namespace sagwerk
