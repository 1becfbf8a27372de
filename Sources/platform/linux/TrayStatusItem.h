#pragma once

#include "platform/Panels.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace sagwerk {

// The status item as a tray icon whose menu is rebuilt each time it opens.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT

public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void setImage(DictationState state) override;
    void setMenuBuilder(std::function<void(QMenu&)> build) override;

private:
    QSystemTrayIcon icon_;
    QMenu menu_;
    std::function<void(QMenu&)> build_;
    DictationState state_ = DictationState::idle;
};

} // namespace sagwerk
