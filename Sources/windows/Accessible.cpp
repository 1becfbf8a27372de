#include "windows/Accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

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

// A widget in the role it was given; a label's text is its name.
class RoledAccessible final : public QAccessibleWidget {
public:
    RoledAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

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
    if (const auto role = chosenRole(widget))
        return new RoledAccessible(widget, *role);
    if (widget->property(adoptsProperty).toBool())
        return new AdoptingAccessible(widget);
    return nullptr;
}

} // namespace

void setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(roleProperty, static_cast<int>(role));
    // A label's constructor may have made Qt's interface already (setText
    // reports the name): drop it, so the next query comes to our factory.
    if (QAccessible::isActive())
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
    QWidget* window = anchor->window();
    auto* announcer = window->findChild<QWidget*>(QLatin1String(announcerName), Qt::FindDirectChildrenOnly);
    if (!announcer) {
        announcer = new QWidget(window);
        announcer->setObjectName(QLatin1String(announcerName));
        setRole(announcer, QAccessible::Notification);
        announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
        announcer->setFocusPolicy(Qt::NoFocus);
        // Seen by the bus, not on the screen.
        announcer->setGeometry(0, 0, 1, 1);
    }
    announcer->setAccessibleName(text);
    announcer->show();
    QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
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

} // namespace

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
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void setTabRegion(QWidget* widget) {
    widget->setProperty(regionProperty, true);
}

void install() {
    QAccessible::installFactory(factory);
}

} // namespace sagwerk::Accessible
