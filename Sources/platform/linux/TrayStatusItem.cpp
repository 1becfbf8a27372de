#include "platform/linux/TrayStatusItem.h"

#include "stores/Appearance.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPalette>

#include <utility>

namespace sagwerk {

namespace {

// What the menu can show that nothing announces (permissions, the login item
// changed elsewhere) is looked at this often while a D-Bus panel hosts it.
constexpr int pollMs = 5000;

// Qt takes the StatusNotifierItem route when a watcher is on the session bus.
bool statusNotifierHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace

TrayStatusItem::TrayStatusItem(ImageSource images)
    : images_(std::move(images)) {
    icon_.setToolTip(QStringLiteral("sag-werk"));
    icon_.setContextMenu(&menu_);
    connect(&menu_, &QMenu::aboutToShow, this, &TrayStatusItem::refreshMenu);
    // A left click opens the same menu, as the status item does.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu_.popup(QCursor::pos());
    });
    setImage(DictationState::idle);
    // The panel belongs to the desktop: its images follow the desktop's palette.
    connect(&Appearance::desktopPaletteSignal(), &Appearance::DesktopPaletteSignal::changed, this,
            [this] { setImage(state_); });
    // Without a tray host the icon stays hidden until one appears.
    icon_.show();
    // What a choice in the menu changed shows at the next opening.
    connect(&menu_, &QMenu::triggered, this,
            [this] { QTimer::singleShot(0, this, &TrayStatusItem::refreshMenu); });
    if (statusNotifierHost()) {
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
}

void TrayStatusItem::setMenuBuilder(std::function<void(QMenu&)> build) {
    build_ = std::move(build);
    shown_.clear();
    refreshMenu();
}

void TrayStatusItem::refreshMenu() {
    if (!build_)
        return;
    QMenu draft;
    build_(draft);
    const QString description = describe(draft);
    if (description == shown_)
        return;
    menu_.clear();
    build_(menu_);
    shown_ = description;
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
