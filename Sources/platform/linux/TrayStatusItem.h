#pragma once

#include "platform/Panels.h"

#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace sagwerk {

// The status item as a tray icon whose menu is filled anew before it opens.
//
// An XEmbed tray shows the menu itself, after its aboutToShow. A panel that
// reads the menu over StatusNotifierItem and com.canonical.dbusmenu shows the
// layout it last read, and asks for it again only after a change: so the menu
// is also refilled when the history changes, after a choice in it and, while
// such a panel hosts it, every few seconds. A refill that would give the same
// items as the menu shows leaves it alone, so a panel's open menu keeps its
// items.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT

public:
    // The state's image in the panel's text colour; the program draws its
    // own images and hands them over here.
    using ImageSource = std::function<QIcon(DictationState state, const QColor& ink)>;

    explicit TrayStatusItem(ImageSource images);
    ~TrayStatusItem() override;

    void setImage(DictationState state) override;
    void setMenuBuilder(std::function<void(QMenu&)> build) override;

    // Items, texts, checks, enabled states and data, submenus included: what
    // tells two fillings of the menu apart.
    static QString describe(const QMenu& menu);

    // The image the tray shows.
    QIcon icon() const { return icon_.icon(); }

    // An item's text in Qt's syntax ("&&" for "&") as the item must carry it
    // for Qt's dbusmenu export to send it in dbusmenu's syntax ("__" for "_").
    static QString dbusMenuText(const QString& text);

    // The menu as the tray shows it (and exports it to a D-Bus panel).
    QMenu& menu() { return menu_; }

public slots:
    void refreshMenu();
    // The same a moment later, once for any number of calls: building the
    // menu takes milliseconds, which must not fall between a dictation's end
    // and its paste.
    void refreshMenuSoon();

private:
    // The builder's items, with dbusmenu's labels while a D-Bus panel shows them.
    void fill(QMenu& menu);

    ImageSource images_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    // Drawn by us at a left click while a D-Bus panel holds menu_.
    QMenu popup_;
    std::function<void(QMenu&)> build_;
    bool dbus_ = false;
    QTimer poll_;
    QTimer soon_;
    DictationState state_ = DictationState::idle;
};

} // namespace sagwerk
