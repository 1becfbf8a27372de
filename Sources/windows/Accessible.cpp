#include "windows/Accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include <algorithm>
#include <optional>
#include <vector>

namespace sagwerk::Accessible {

namespace {

constexpr const char* roleProperty = "sagwerkAccessibleRole";
constexpr const char* announcerName = "sagwerk-announcer";
constexpr const char* regionProperty = "sagwerkTabRegion";
constexpr const char* liftedProperty = "sagwerkLiftedOut";
constexpr const char* adoptsProperty = "sagwerkAdopts";
constexpr const char* watchedProperty = "sagwerkAdoptionWatched";
constexpr const char* pressName = "sagwerk-press";

// Long enough for a screen reader to have read a message, short enough that
// no stale one waits in the tree for the next reader that walks it.
constexpr int announcementLifeMs = 5000;

bool isLifted(const QAccessibleInterface* iface) {
    return iface && iface->object() && iface->object()->property(liftedProperty).toBool();
}

// The children of `self` on the bus: Qt's, without the lifted ones.
QList<QAccessibleInterface*> keptChildren(const QAccessibleWidget& self) {
    QList<QAccessibleInterface*> kept;
    for (int i = 0; i < self.QAccessibleWidget::childCount(); ++i)
        if (QAccessibleInterface* child = self.QAccessibleWidget::child(i); child && !isLifted(child))
            kept.append(child);
    return kept;
}

// Qt's children, each followed by the lifted controls it holds.
QList<QAccessibleInterface*> adoptedChildren(const QAccessibleWidget& self) {
    QList<QAccessibleInterface*> all;
    for (int i = 0; i < self.QAccessibleWidget::childCount(); ++i) {
        QAccessibleInterface* child = self.QAccessibleWidget::child(i);
        if (!child)
            continue;
        all.append(child);
        if (auto* holder = qobject_cast<QWidget*>(child->object()))
            for (QObject* inner : holder->children())
                if (inner->isWidgetType() && inner->property(liftedProperty).toBool())
                    if (QAccessibleInterface* lifted = QAccessible::queryAccessibleInterface(inner))
                        all.append(lifted);
    }
    return all;
}

std::optional<QAccessible::Role> chosenRole(const QObject* object) {
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return std::nullopt;
    return static_cast<QAccessible::Role>(role.toInt());
}

QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// A button whose actions run the path of a click (pressed, released, the
// check state moved on, clicked), as Space and the mouse do. Qt's own
// "Toggle" only flips the check state and emits no click, which our
// controls react to, so an assistive technology changed nothing stored.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }

    QAccessible::Role role() const override {
        if (const auto role = chosenRole(object()))
            return *role;
        const QAbstractButton* b = button();
        if (!b->isCheckable())
            return QAccessible::Button;
        const bool exclusive = b->autoExclusive() || (b->group() && b->group()->exclusive());
        return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
        }
        if (b->isDown())
            state.pressed = true;
        if (const auto* push = qobject_cast<const QPushButton*>(b); push && push->isDefault())
            state.defaultButton = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        QString name = widget()->accessibleName();
        if (name.isEmpty())
            name = withoutMnemonic(button()->text());
        if (name.isEmpty())
            name = widget()->toolTip();
        return name;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    int childCount() const override { return int(keptChildren(*this).size()); }
    QAccessibleInterface* child(int index) const override { return keptChildren(*this).value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(keptChildren(*this).indexOf(const_cast<QAccessibleInterface*>(child)));
    }
    QAccessibleInterface* parent() const override {
        // A lifted control belongs to the parent of the control it sits in.
        if (widget()->property(liftedProperty).toBool())
            if (QWidget* holder = widget()->parentWidget(); holder && holder->parentWidget())
                return QAccessible::queryAccessibleInterface(holder->parentWidget());
        return QAccessibleWidget::parent();
    }

    void doAction(const QString& action) override {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Hands a line edit a plain focus instead of a Tab focus, so it moves no
// caret before the focus reaches the bus, and selects its text afterwards.
class SelectAfterFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
            reason != Qt::ShortcutFocusReason)
            return false;
        auto* field = static_cast<QLineEdit*>(watched);
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(field, &plain);
        if (!field->text().isEmpty())
            QMetaObject::invokeMethod(
                field,
                [field] {
                    if (field->hasFocus() && !field->hasSelectedText())
                        field->selectAll();
                },
                Qt::QueuedConnection);
        return true;
    }
};

// What a drawn control runs when it is clicked.
class PressHandler final : public QObject {
public:
    PressHandler(QWidget* control, std::function<void()> press)
        : QObject(control)
        , press(std::move(press)) {
        setObjectName(QLatin1String(pressName));
    }

    std::function<void()> press;
};

PressHandler* pressHandler(const QWidget* widget) {
    return static_cast<PressHandler*>(
        widget->findChild<QObject*>(QLatin1String(pressName), Qt::FindDirectChildrenOnly));
}

// A widget in the role it was given; a label's text is its name. A drawn
// control given a click handler presses like a button.
class RoledAccessible final : public QAccessibleWidget {
public:
    RoledAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override {
        QStringList names;
        if (pressHandler(widget()) && widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (PressHandler* handler = pressHandler(widget()); handler && widget()->isEnabled())
                handler->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                text = label->text();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // A picture without a meaning is left out of what is read.
        if (role() == QAccessible::Graphic && widget()->accessibleName().isEmpty())
            state.invisible = true;
        return state;
    }
};

// A container that lists the lifted controls of its children as its own.
class AdoptingAccessible final : public QAccessibleWidget {
public:
    explicit AdoptingAccessible(QWidget* widget)
        : QAccessibleWidget(widget) {}

    int childCount() const override { return int(adoptedChildren(*this).size()); }
    QAccessibleInterface* child(int index) const override { return adoptedChildren(*this).value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(adoptedChildren(*this).indexOf(const_cast<QAccessibleInterface*>(child)));
    }
};

// A pop-up picker as Qt presents a combo box (its chosen entry as its name,
// the list as its child, opened by its action), and besides with the chosen
// entry as its text: screen readers read a combo box's value from its text
// or its selected child, and Qt's bridge offers no selection.
class PickerAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PickerAccessible(QComboBox* picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    QComboBox* picker() const { return static_cast<QComboBox*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        // The row's label names it through the labelled-by relation.
        if ((kind == QAccessible::Name || kind == QAccessible::Value) && !picker()->currentText().isEmpty())
            return picker()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = picker()->view()->isVisible();
        return state;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == picker()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled())
            return;
        if (picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }

    // The chosen entry's text, read only.
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return int(value().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int offset) const override {
        const QString shown = value();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics(picker()->font());
        const QPoint origin = picker()->mapToGlobal(QPoint(0, 0));
        const int x = metrics.horizontalAdvance(shown.left(offset));
        return QRect(origin.x() + x, origin.y(), metrics.horizontalAdvance(shown.at(offset)),
                     picker()->height());
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QString value() const { return picker()->currentText(); }
};

void dropInterface(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void adopt(QWidget* container) {
    if (!container || container->property(adoptsProperty).toBool())
        return;
    container->setProperty(adoptsProperty, true);
    dropInterface(container);
}

// Hands the lifted controls of a control to each new parent it is put in.
class AdoptionWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ParentChange)
            adopt(static_cast<QWidget*>(watched)->parentWidget());
        return false;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked for every class from the most derived up: answer only there, so
    // other widgets keep the interface Qt gives them.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // A tool button may open a menu, which Qt's own interface handles.
        if (qobject_cast<QToolButton*>(button))
            return nullptr;
        return new ButtonAccessible(button);
    }
    if (auto* picker = qobject_cast<QComboBox*>(widget); picker && !picker->isEditable())
        return new PickerAccessible(picker);
    if (const auto role = chosenRole(widget))
        return new RoledAccessible(widget, *role);
    if (widget->property(adoptsProperty).toBool())
        return new AdoptingAccessible(widget);
    return nullptr;
}

// The notification object of a window: what it says, it shows with, which
// screen readers speak without moving the focus. Messages of one moment
// are said as one; the object leaves the window's tree again once read, and
// when its window hides, so that neither a reader walking the tree nor the
// window's next showing brings back an old message.
class Announcer final : public QWidget {
public:
    explicit Announcer(QWidget* window)
        : QWidget(window) {
        setObjectName(QLatin1String(announcerName));
        setRole(this, QAccessible::Notification);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Seen by the bus, not on the screen.
        setGeometry(0, 0, 1, 1);
        hide();
        window->installEventFilter(this);
        life_.setSingleShot(true);
        life_.setInterval(announcementLifeMs);
        connect(&life_, &QTimer::timeout, this, &Announcer::withdraw);
    }

    void say(const QString& text) {
        if (!pending_.isEmpty()) {
            const QChar last = pending_.back();
            pending_ += (last == QLatin1Char('.') || last == QChar(0x2026) || last == QLatin1Char('!') ||
                         last == QLatin1Char('?'))
                            ? QStringLiteral(" ")
                            : QStringLiteral(". ");
            pending_ += text;
            return;
        }
        pending_ = text;
        QTimer::singleShot(0, this, [this] { speak(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Hide)
            withdraw();
        return false;
    }

private:
    void speak() {
        const QString text = std::exchange(pending_, QString());
        if (!parentWidget()->isVisible())
            return;
        // One showing per message: a message that follows another shows anew.
        hide();
        setAccessibleName(text);
        show();
        life_.start();
    }

    void withdraw() {
        // Out of the way of the next message at once, out of the tree soon.
        setObjectName(QString());
        pending_.clear();
        hide();
        deleteLater();
    }

    QString pending_;
    QTimer life_;
};

} // namespace

void setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(roleProperty, static_cast<int>(role));
    // A label's constructor may have made Qt's interface already (setText
    // reports the name): drop it, so the next query comes to our factory.
    // Also before the bridge is active: it may have asked in a moment it was.
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
        existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void liftOut(QWidget* control) {
    control->setProperty(liftedProperty, true);
    QWidget* holder = control->parentWidget();
    if (!holder)
        return;
    adopt(holder->parentWidget());
    if (!holder->property(watchedProperty).toBool()) {
        holder->setProperty(watchedProperty, true);
        holder->installEventFilter(new AdoptionWatch(holder));
    }
}

void announce(QWidget* anchor, const QString& text) {
    if (!anchor || text.isEmpty())
        return;
    // Nothing on the screen, nothing to say.
    QWidget* window = anchor->window();
    if (!window->isVisible())
        return;
    auto* announcer = static_cast<Announcer*>(
        window->findChild<QWidget*>(QLatin1String(announcerName), Qt::FindDirectChildrenOnly));
    if (!announcer)
        announcer = new Announcer(window);
    announcer->say(text);
}

void announceName(QWidget* control) {
    if (control && control->hasFocus())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control))
            announce(control, iface->text(QAccessible::Name));
}

void sayFocusBeforeSelection(QLineEdit* field) {
    field->installEventFilter(new SelectAfterFocus(field));
}

void setPressAction(QWidget* control, std::function<void()> press) {
    delete pressHandler(control);
    new PressHandler(control, std::move(press));
    if (!chosenRole(control))
        setRole(control, QAccessible::Button);
}

QString sentences(const QStringList& parts) {
    QStringList kept;
    for (QString part : parts) {
        part = part.simplified();
        if (part.isEmpty())
            continue;
        if (const QChar last = part.back(); last != QLatin1Char('.') && last != QLatin1Char(':') &&
                                            last != QLatin1Char('?') && last != QLatin1Char('!'))
            part += QLatin1Char('.');
        kept << part;
    }
    return kept.join(QLatin1Char(' '));
}

namespace {

bool isRegion(const QWidget* widget) {
    return widget->property(regionProperty).toBool();
}

bool isTabStop(const QWidget* widget, const QWidget* root) {
    return widget->isVisibleTo(root) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The Tab stops below `parent` that no other stop below it contains.
void collectTopStops(QWidget* parent, QWidget* root, QList<QWidget*>& stops) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || !widget->isVisibleTo(root))
            continue;
        if (isTabStop(widget, root) || isRegion(widget))
            stops.append(widget);
        else
            collectTopStops(widget, root, stops);
    }
}

void appendInScreenOrder(QWidget* parent, QWidget* root, QList<QWidget*>& order) {
    QList<QWidget*> found;
    collectTopStops(parent, root, found);
    // Each stop's place, mapped once: the sorts below compare them often.
    struct Stop {
        QWidget* widget;
        QRect box;
    };
    std::vector<Stop> stops;
    stops.reserve(static_cast<std::size_t>(found.size()));
    for (QWidget* w : found)
        stops.push_back({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.box.center().y() < b.box.center().y(); });
    // Stops whose middles lie within the first one's height share a line.
    for (auto start = stops.begin(); start != stops.end();) {
        const int bottom = start->box.bottom();
        auto end = std::next(start);
        while (end != stops.end() && end->box.center().y() <= bottom)
            ++end;
        std::stable_sort(start, end,
                         [](const Stop& a, const Stop& b) { return a.box.left() < b.box.left(); });
        start = end;
    }
    for (const Stop& stop : stops) {
        if (isTabStop(stop.widget, root))
            order.append(stop.widget);
        appendInScreenOrder(stop.widget, root, order);
    }
}

// A one-of-many button: a radio button, or a card or row shown as one.
bool isRadio(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || !button->isCheckable())
        return false;
    if (const auto role = chosenRole(button))
        return *role == QAccessible::RadioButton;
    return button->autoExclusive() || (button->group() && button->group()->exclusive());
}

} // namespace

QWidget* groupEntry(QWidget* stop) {
    if (!isRadio(stop) || static_cast<QAbstractButton*>(stop)->isChecked() || !stop->parentWidget())
        return stop;
    // The chosen one among the radio buttons beside it.
    for (QObject* sibling : stop->parentWidget()->children()) {
        auto* widget = qobject_cast<QWidget*>(sibling);
        if (widget && widget != stop && isRadio(widget) &&
            static_cast<QAbstractButton*>(widget)->isChecked() && isTabStop(widget, stop->window()))
            return widget;
    }
    return stop;
}

QList<QWidget*> screenOrder(QWidget* root) {
    QList<QWidget*> order;
    appendInScreenOrder(root, root, order);
    return order;
}

bool moveFocus(QWidget* root, QWidget* current, bool next, bool wrap) {
    if (!current || !root->isAncestorOf(current))
        return false;
    const QList<QWidget*> order = screenOrder(root);
    // The innermost stop that is or holds `current` (a row comes before its toolbar).
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i] == current || order[i]->isAncestorOf(current))
            at = i;
    if (at < 0)
        return false;
    qsizetype to = next ? at + 1 : at - 1;
    if (to < 0 || to >= order.size()) {
        if (!wrap)
            return false;
        to = next ? 0 : order.size() - 1;
    }
    QWidget* target = order[to];
    // A group of radio buttons is entered at its chosen one, from either side.
    if (QWidget* group = target->parentWidget(); group && !group->isAncestorOf(current))
        target = groupEntry(target);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void setTabRegion(QWidget* widget) {
    widget->setProperty(regionProperty, true);
}

namespace {

int quietFocusDepth = 0;
QAccessible::UpdateHandler handlerBeforeQuiet = nullptr;

void withoutFocusMoves(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus)
        return;
    if (event->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().focused)
        return;
    // Everything else goes on as usual.
    QAccessible::installUpdateHandler(handlerBeforeQuiet);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(withoutFocusMoves);
}

} // namespace

QuietFocus::QuietFocus() {
    if (quietFocusDepth++ == 0)
        handlerBeforeQuiet = QAccessible::installUpdateHandler(withoutFocusMoves);
}

QuietFocus::~QuietFocus() {
    if (--quietFocusDepth == 0)
        QAccessible::installUpdateHandler(handlerBeforeQuiet);
}

void install() {
    QAccessible::installFactory(factory);
}

} // namespace sagwerk::Accessible
