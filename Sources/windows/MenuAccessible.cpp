#include "windows/MenuAccessible.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace sagwerk::Accessible {

namespace {

constexpr const char* watchedProperty = "sagwerkMenuWatched";
constexpr const char* oneOfManyProperty = "sagwerkOneOfMany";

QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The tool button a menu pops up from; none for other menus.
QToolButton* ownerOf(const QMenu* menu) {
    return menu ? qobject_cast<QToolButton*>(menu->parentWidget()) : nullptr;
}

QMenu* ownedMenu(const QAction* action) {
    for (QObject* object : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(object); menu && ownerOf(menu))
            return menu;
    return nullptr;
}

QMenu* anyMenu(const QAction* action) {
    for (QObject* object : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(object))
            return menu;
    return nullptr;
}

QString buttonName(const QToolButton* button) {
    const QString name = button->accessibleName();
    return name.isEmpty() ? withoutMnemonic(button->text()) : name;
}

void reportChildren(QWidget* widget) {
    QAccessibleEvent reorder(widget, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

// Tells the bus when the menu comes and goes under its button, and puts the
// highlight on the chosen entry (or the first) as it opens, so a reader
// says where the keyboard is.
class MenuWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = static_cast<QMenu*>(watched);
        if (event->type() == QEvent::Show) {
            QTimer::singleShot(0, menu, [menu] {
                if (!menu->isVisible())
                    return;
                if (QToolButton* owner = ownerOf(menu))
                    reportChildren(owner);
                if (menu->activeAction())
                    return;
                QAction* start = nullptr;
                for (QAction* action : menu->actions()) {
                    if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
                        continue;
                    if (!start || action->isChecked())
                        start = action;
                    if (action->isChecked())
                        break;
                }
                if (start)
                    menu->setActiveAction(start);
            });
        } else if (event->type() == QEvent::Hide) {
            if (QToolButton* owner = ownerOf(menu))
                reportChildren(owner);
        }
        return false;
    }
};

void watch(QMenu* menu) {
    if (menu->property(watchedProperty).toBool())
        return;
    menu->setProperty(watchedProperty, true);
    menu->installEventFilter(new MenuWatch(menu));
}

// A button that opens its menu: its actions open it (later, as the menu
// runs its own loop and the bus waits for the answer), and the open menu is
// its child.
class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {
        // Made when the button shows, so before its menu first opens.
        watch(button->menu());
    }

    QToolButton* button() const { return static_cast<QToolButton*>(object()); }

    QMenu* openMenu() const {
        QMenu* menu = button()->menu();
        return menu && menu->isVisible() ? menu : nullptr;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return buttonName(button());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = openMenu() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled() && button()->menu())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled() || !button()->menu() || openMenu())
            return;
        watch(button()->menu());
        QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + (openMenu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        if (QMenu* menu = openMenu(); menu && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(menu);
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (QMenu* menu = openMenu(); menu && child && child->object() == menu)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
};

// The menu, named after its button, under the button. Other menus (the
// tray's) too: Qt's menu finds only entries that are plain menu items, and
// a reader drops an entry it cannot find in its menu.
class PopupMenuAccessible final : public QAccessibleWidget {
public:
    explicit PopupMenuAccessible(QMenu* menu)
        : QAccessibleWidget(menu, QAccessible::PopupMenu) {
        if (ownerOf(menu))
            watch(menu);
    }

    QMenu* menu() const { return static_cast<QMenu*>(object()); }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        if (!menu()->accessibleName().isEmpty())
            return menu()->accessibleName();
        if (!menu()->title().isEmpty())
            return withoutMnemonic(menu()->title());
        QToolButton* owner = ownerOf(menu());
        return owner ? buttonName(owner) : QString();
    }

    QAccessibleInterface* parent() const override {
        if (QToolButton* owner = ownerOf(menu()))
            return QAccessible::queryAccessibleInterface(owner);
        // A submenu under its entry in the menu above, as Qt has it.
        if (auto* above = qobject_cast<QMenu*>(menu()->parentWidget());
            above && above->actions().contains(menu()->menuAction()))
            return QAccessible::queryAccessibleInterface(menu()->menuAction());
        return QAccessibleWidget::parent();
    }

    // One child per action, as the menu counts them in its focus events.
    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface* child(int index) const override {
        QAction* action = menu()->actions().value(index);
        return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        return int(menu()->actions().indexOf(qobject_cast<QAction*>(child->object())));
    }
    QAccessibleInterface* focusChild() const override {
        QAction* active = menu()->activeAction();
        return active ? QAccessible::queryAccessibleInterface(active) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = menu()->mapFromGlobal(QPoint(x, y));
        QAction* action = menu()->actionAt(local);
        return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
    }
};

// One entry: its text, its check state, and an action that chooses it as
// Return on the highlighted entry does.
class MenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QMenu* menu, QAction* action)
        : menu_(menu)
        , action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return menu_ ? QAccessible::queryAccessibleInterface(menu_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        if (!action_)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return withoutMnemonic(action_->text());
        case QAccessible::Accelerator:
            return action_->shortcut().toString(QKeySequence::NativeText);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid() || !menu_->isVisible())
            return {};
        const QRect local = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(local.topLeft()), local.size());
    }

    // A checkable entry is a check box, or a radio button when it is one of
    // an exclusive group: Qt's bus has no role for a checkable menu item and
    // drops "checkable", so a reader would say nothing of an unchecked one.
    QAccessible::Role role() const override {
        if (!action_ || action_->isSeparator())
            return QAccessible::Separator;
        if (!action_->isCheckable())
            return QAccessible::MenuItem;
        const QActionGroup* group = action_->actionGroup();
        const bool oneOfMany =
            (group && group->isExclusive()) || (menu_ && menu_->property(oneOfManyProperty).toBool());
        return oneOfMany ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (!menu_->isVisible() || !action_->isVisible())
            state.invisible = true;
        if (!action_->isEnabled())
            state.disabled = true;
        if (action_->isSeparator())
            return state;
        state.focusable = true;
        state.selectable = true;
        if (menu_->activeAction() == action_) {
            state.focused = true;
            state.selected = true;
        }
        if (action_->isCheckable()) {
            state.checkable = true;
            state.checked = action_->isChecked();
        }
        if (action_->menu())
            state.hasPopup = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || action_->isSeparator() || !action_->isEnabled())
            return {};
        return {pressAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || !action_->isEnabled())
            return;
        QMetaObject::invokeMethod(
            menu_.data(),
            [menu = menu_, action = action_] {
                if (!menu || !action)
                    return;
                if (!menu->isVisible()) {
                    action->trigger();
                    return;
                }
                // The menu's own way for the highlighted entry: it closes,
                // then the entry is triggered and the menu reports it.
                menu->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &press);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Answered only for the most derived class, as our other factories do.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* button = qobject_cast<QToolButton*>(object); button && button->menu())
        return new MenuButtonAccessible(button);
    if (auto* menu = qobject_cast<QMenu*>(object))
        return new PopupMenuAccessible(menu);
    if (auto* action = qobject_cast<QAction*>(object)) {
        // A button's menu first, where an entry is in more than one.
        QMenu* menu = ownedMenu(action);
        if (!menu)
            menu = anyMenu(action);
        if (menu)
            return new MenuItemAccessible(menu, action);
    }
    return nullptr;
}

} // namespace

void setOneOfMany(QMenu* menu) {
    menu->setProperty(oneOfManyProperty, true);
}

void installMenus() {
    QAccessible::installFactory(factory);
}

} // namespace sagwerk::Accessible
