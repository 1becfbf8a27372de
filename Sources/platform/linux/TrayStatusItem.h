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
// items leaves the menu alone, so a panel's open menu keeps its items.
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

public slots:
    void refreshMenu();

private:
    ImageSource images_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    std::function<void(QMenu&)> build_;
    QString shown_; // describe() of the menu as filled
    QTimer poll_;
    DictationState state_ = DictationState::idle;
};

} // namespace sagwerk
