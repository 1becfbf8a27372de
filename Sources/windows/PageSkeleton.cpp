#include "windows/PageSkeleton.h"

#include "windows/Accessible.h"
#include "windows/theme/SlimScrollBar.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace sagwerk {

namespace {

// A control that takes the focus other than by a click (Tab, a reader's
// "grab focus") is scrolled into view by the pages around it. One filter for
// all pages: every event of the application passes it.
class FocusReveal final : public QObject {
public:
    static void install() {
        static QPointer<FocusReveal> installed;
        if (installed || !qApp)
            return;
        installed = new FocusReveal(qApp);
        qApp->installEventFilter(installed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason ||
            reason == Qt::PopupFocusReason)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget())
            if (auto* page = qobject_cast<PageSkeleton*>(above);
                page && page->isVisible() && page->content()->isAncestorOf(widget))
                page->reveal(widget);
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

PageSkeleton::PageSkeleton(int spacing, QWidget* parent)
    : QScrollArea(parent)
    , content_(new QWidget)
    , stack_(new QVBoxLayout) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new SlimScrollBar);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Not a Tab stop of its own: Tab goes from control to control, and the
    // area scrolls the focused one into view.
    setFocusPolicy(Qt::ClickFocus);

    // Scrolling moves the rows under a pointer that stands still, and the
    // window system reports no crossing for that: the hover moves with a
    // pointer move sent once the page has scrolled.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!hoverUpdatePending_) {
            hoverUpdatePending_ = true;
            QMetaObject::invokeMethod(this, &PageSkeleton::updateHover, Qt::QueuedConnection);
        }
    });

    // The stack sits at the top, above a stretch that takes the room a short
    // page leaves. (Aligning the stack to the top instead would give it the
    // height of its size hint, less than wrapped texts need on a narrow page.)
    auto* page = new QVBoxLayout(content_);
    page->setContentsMargins(36, 44, 36, 36);
    page->setSpacing(0);
    page->addLayout(stack_);
    page->addStretch(1);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(spacing);
    setWidget(content_);
    // setWidget fills the content with the palette's window colour; the
    // page's background is the theme's, painted below.
    content_->setAutoFillBackground(false);
    content_->installEventFilter(this);
    Accessible::setTabRegion(this);

    FocusReveal::install();
}

bool PageSkeleton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        keepReadingOrder();
    return QScrollArea::eventFilter(watched, event);
}

void PageSkeleton::reveal(QWidget* widget) {
    if (!content_->isAncestorOf(widget))
        return;
    // The whole control: Qt's own scrolling aims at a text field's cursor
    // and leaves the rest of a tall field below the view.
    constexpr int room = 16;
    const QRect box(widget->mapTo(content_, QPoint(0, 0)), widget->size());
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    int value = bar->value();
    // Already whole in sight: the page stays (a list that makes its rows as
    // they scroll in has placed the row itself).
    if (box.top() >= value && box.bottom() < value + height)
        return;
    if (box.bottom() + room > value + height)
        value = box.bottom() + room - height;
    if (box.top() - room < value)
        value = box.top() - room;
    bar->setValue(value);
}

namespace {

void collectLaidOut(QLayout* layout, QList<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widgets.append(widget);
        else if (QLayout* inner = item->layout())
            collectLaidOut(inner, widgets);
    }
}

} // namespace

void PageSkeleton::keepReadingOrder() {
    QList<QWidget*> laidOut;
    collectLaidOut(stack_, laidOut);
    QList<QWidget*> made;
    for (QObject* child : content_->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && laidOut.contains(widget))
            made.append(widget);
    if (made == laidOut)
        return;
    // Raising each in turn leaves them in the layout's order.
    for (QWidget* widget : laidOut)
        widget->raise();
}

void PageSkeleton::addWidget(QWidget* widget) {
    stack_->addWidget(widget);
}

void PageSkeleton::updateHover() {
    hoverUpdatePending_ = false;
    QWindow* window = this->window()->windowHandle();
    if (!window || !isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const QPoint global = QCursor::pos(screen());
    if (!viewport()->rect().contains(viewport()->mapFromGlobal(global)))
        return;
    // Delivered like the window system's own, it sends the leave and enter
    // events to whatever is now under the pointer.
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(window, &move);
}

// Shown on its own (as in tests and renders) a page still has its background.
void PageSkeleton::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Theme::background());
}

bool PageSkeleton::focusNextPrevChild(bool next) {
    // At the page's first or last stop the window decides where Tab goes on.
    if (!Accessible::moveFocus(content_, QApplication::focusWidget(), next))
        return QScrollArea::focusNextPrevChild(next);
    if (QWidget* focus = QApplication::focusWidget(); focus && content_->isAncestorOf(focus))
        reveal(focus);
    return true;
}

void PageSkeleton::setShown(QWidget& part, bool shown) {
    if (!part.isWindow()) {
        part.setVisible(shown);
        return;
    }
    // Hidden by hand it stays hidden when placed; otherwise it shows with its page.
    if (!shown)
        part.hide();
    else
        part.setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

ThemeLabel* PageSkeleton::sectionCaption(const QString& text, QWidget* parent) {
    auto* caption = new ThemeLabel(text.toUpper(), 12, QFont::DemiBold, Theme::Tone::secondary, parent);
    QFont font = caption->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(font);
    caption->setAccessibleName(text);
    Accessible::setRole(caption, QAccessible::Heading);
    return caption;
}

} // namespace sagwerk
