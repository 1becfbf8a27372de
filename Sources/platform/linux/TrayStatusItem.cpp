#include "platform/linux/TrayStatusItem.h"

#include "engine/Brand.h"

#include <QApplication>
#include <QPalette>

namespace sagwerk {

TrayStatusItem::TrayStatusItem() {
    icon_.setToolTip(QStringLiteral("sag-werk"));
    icon_.setContextMenu(&menu_);
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        menu_.clear();
        if (build_)
            build_(menu_);
    });
    // A left click opens the same menu, as the status item does.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu_.popup(QCursor::pos());
    });
    setImage(DictationState::idle);
    // Without a tray host the icon stays hidden until one appears.
    icon_.show();
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(DictationState state) {
    state_ = state;
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    icon_.setIcon(Brand::menuBarImage(state, ink));
}

void TrayStatusItem::setMenuBuilder(std::function<void(QMenu&)> build) {
    build_ = std::move(build);
}

} // namespace sagwerk
