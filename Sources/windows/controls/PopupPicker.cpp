#include "windows/controls/PopupPicker.h"

#include "windows/Accessible.h"
#include "windows/theme/Symbol.h"
#include "windows/theme/Theme.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>
#include <QTimer>

namespace sagwerk {

namespace {

constexpr int paddingX = 10;
constexpr int chevronSide = 12;

} // namespace

PopupPicker::PopupPicker(QWidget* parent)
    : QComboBox(parent) {
    setFont(Theme::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    connect(this, &QComboBox::currentIndexChanged, this, &PopupPicker::markChosen);
    // Entries refilled with the picker's signals blocked: marked once the
    // choice among them is made.
    const auto later = [this] { QTimer::singleShot(0, this, &PopupPicker::markChosen); };
    connect(model(), &QAbstractItemModel::rowsInserted, this, later);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, later);
    connect(model(), &QAbstractItemModel::modelReset, this, later);
    // Chosen with the arrow keys or the wheel while closed, the new entry
    // is said; from the open list the focus comes back to the picker, which
    // is then read with it.
    connect(this, &QComboBox::activated, this, [this] {
        if (!listShown_)
            Accessible::announce(this, currentText());
    });
}

void PopupPicker::markChosen() {
    const QModelIndex chosen = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    // Quietly: the closed list's view would report the selection as a move
    // of the focus into it. Opening the list selects the entry anew, aloud.
    if (QItemSelectionModel* selection = view()->selectionModel(); selection && !popupOpen()) {
        const QSignalBlocker quiet(selection);
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    const QString text = currentText();
    if (text == shown_)
        return;
    QAccessibleTextUpdateEvent changed(this, 0, std::exchange(shown_, text), text);
    QAccessible::updateAccessibility(&changed);
}

QSize PopupPicker::sizeHint() const {
    return {QComboBox::sizeHint().width(), height};
}

QSize PopupPicker::minimumSizeHint() const {
    return {QComboBox::minimumSizeHint().width(), height};
}

void PopupPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Theme::roundedRect(frame, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovering_ && isEnabled() ? Theme::hover() : Theme::card());
    painter.drawPath(shape);
    painter.setPen(QPen(hasFocus() ? Theme::accent() : Theme::border(), hasFocus() ? 1.5 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRectF chevron(width() - paddingX - chevronSide, (height - chevronSide) / 2.0, chevronSide,
                         chevronSide);
    Symbol("chevron.up.chevron.down").paint(painter, chevron, Theme::secondary());

    // No selection (a value written by hand that no entry has) shows nothing.
    const QRect textBox(paddingX, 0, int(chevron.left()) - paddingX - 6, height);
    painter.setFont(font());
    painter.setPen(isEnabled() ? Theme::text() : Theme::secondary());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, textBox.width()));
}

void PopupPicker::showPopup() {
    // However the list closes (a choice, Escape, a click elsewhere), its
    // window hides.
    view()->window()->installEventFilter(this);
    listShown_ = true;
    QComboBox::showPopup();
}

bool PopupPicker::popupOpen() const {
    return view()->window()->isVisible();
}

bool PopupPicker::eventFilter(QObject* watched, QEvent* event) {
    // The list hides before it reports the chosen entry: announce the
    // closing once that is done.
    if (watched == view()->window() && event->type() == QEvent::Hide)
        QTimer::singleShot(0, this, [this] {
            listShown_ = false;
            emit popupClosed();
        });
    return QComboBox::eventFilter(watched, event);
}

void PopupPicker::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QComboBox::enterEvent(event);
}

void PopupPicker::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QComboBox::leaveEvent(event);
}

} // namespace sagwerk
