#include "platform/linux/TrayStatusItem.h"

#include "stores/Appearance.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QPalette>

#include <utility>

namespace sagwerk {

namespace {

// What the menu can show that nothing announces (permissions, the login item
// changed elsewhere) is looked at this often while a D-Bus panel hosts it.
constexpr int pollMs = 5000;
// Soon enough for a panel, late enough to stay off a dictation's way to its paste.
constexpr int soonMs = 150;

// Qt takes the StatusNotifierItem route when the session bus has a watcher
// that knows a host; this asks the same.
bool statusNotifierHost() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher).value())
        return false;
    QDBusInterface watcherObject(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return watcherObject.property("IsStatusNotifierHostRegistered").toBool();
}

void setDBusMenuTexts(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        action->setText(TrayStatusItem::dbusMenuText(action->text()));
        if (QMenu* submenu = action->menu())
            setDBusMenuTexts(*submenu);
    }
}

} // namespace

TrayStatusItem::TrayStatusItem(ImageSource images)
    : images_(std::move(images))
    , dbus_(statusNotifierHost()) {
    icon_.setToolTip(QStringLiteral("sag-werk"));
    icon_.setContextMenu(&menu_);
    soon_.setSingleShot(true);
    soon_.setInterval(soonMs);
    connect(&soon_, &QTimer::timeout, this, &TrayStatusItem::refreshMenu);
    connect(&menu_, &QMenu::aboutToShow, this, &TrayStatusItem::refreshMenu);
    // A left click opens the same menu, as the status item does.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (!dbus_) {
            menu_.popup(QCursor::pos());
            return;
        }
        // menu_ carries dbusmenu's labels; a menu drawn here takes Qt's.
        if (build_)
            build_(popup_);
        popup_.popup(QCursor::pos());
    });
    setImage(DictationState::idle);
    // The panel belongs to the desktop: its images follow the desktop's palette.
    connect(&Appearance::desktopPaletteSignal(), &Appearance::DesktopPaletteSignal::changed, this,
            [this] { setImage(state_); });
    // Without a tray host the icon stays hidden until one appears.
    icon_.show();
    // What a choice in the menu changed shows at the next opening.
    for (QMenu* menu : {&menu_, &popup_})
        connect(menu, &QMenu::triggered, this,
                [this] { QTimer::singleShot(0, this, &TrayStatusItem::refreshMenu); });
    if (dbus_) {
        connect(&poll_, &QTimer::timeout, this, &TrayStatusItem::refreshMenu);
        poll_.start(pollMs);
    }
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(DictationState state) {
    state_ = state;
    // The template images take the panel's text colour, not the program's
    // own appearance: the panel belongs to the desktop.
    const QColor ink = Appearance::desktopPalette().color(QPalette::WindowText);
    icon_.setIcon(images_(state, ink));
    // A state change may be what the menu shows (the key listener started
    // after all): a D-Bus panel need not wait for the poll. Our own menu is
    // filled as it opens.
    if (dbus_)
        refreshMenuSoon();
}

void TrayStatusItem::refreshMenuSoon() {
    if (!soon_.isActive())
        soon_.start();
}

void TrayStatusItem::setMenuBuilder(std::function<void(QMenu&)> build) {
    build_ = std::move(build);
    fill(menu_);
}

void TrayStatusItem::fill(QMenu& menu) {
    build_(menu);
    if (dbus_)
        setDBusMenuTexts(menu);
}

void TrayStatusItem::refreshMenu() {
    if (!build_)
        return;
    QMenu draft;
    fill(draft);
    // Compared with the menu as it stands, not as it was filled: Qt ticks a
    // checkable item when it is chosen, whatever the choice then achieved.
    if (describe(draft) == describe(menu_))
        return;
    menu_.clear();
    fill(menu_);
}

QString TrayStatusItem::dbusMenuText(const QString& text) {
    // Qt's syntax ("&&" a plain "&", "&x" marks x) into dbusmenu's ("__" a
    // plain "_", "_x" marks x).
    QString wire;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            if (next == QLatin1Char('&'))
                wire += next;
            else if (next == QLatin1Char('_'))
                wire += QStringLiteral("__");
            else
                wire += QLatin1Char('_') + QString(next);
        } else if (c == QLatin1Char('_')) {
            wire += QStringLiteral("__");
        } else {
            wire += c;
        }
    }
    // The export turns the first "&" that is not the last character into "_":
    // doubled, that "&" goes out as "_&", which a panel shows as "&".
    const qsizetype amp = wire.indexOf(QLatin1Char('&'));
    if (amp >= 0 && amp < wire.size() - 1)
        wire.insert(amp, QLatin1Char('&'));
    return wire;
}

QString TrayStatusItem::describe(const QMenu& menu) {
    QString out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out += QStringLiteral("-\n");
            continue;
        }
        out += QStringLiteral("%1|%2|%3|%4|%5|%6\n")
                   .arg(action->text())
                   .arg(action->isEnabled())
                   .arg(action->isCheckable())
                   .arg(action->isChecked())
                   .arg(action->toolTip(), action->data().toString());
        if (const QMenu* submenu = action->menu())
            out += QStringLiteral("[\n") + describe(*submenu) + QStringLiteral("]\n");
    }
    return out;
}

} // namespace sagwerk
