#pragma once

#include "windows/PageSkeleton.h"

#include <QUuid>
#include <functional>
#include <map>
#include <vector>

class QPushButton;

namespace sagwerk {

class Card;
class EmptyState;
class HistoryRow;
class HistoryStore;

// The history page: the last dictations grouped by day, with copy, playback,
// re-recognition, the raw text and deletion; above them a warning while a
// permission the activation key needs is missing.
class HistoryView : public PageSkeleton {
    Q_OBJECT

public:
    explicit HistoryView(std::function<void()> openSettings, QWidget* parent = nullptr);
    ~HistoryView() override;

    bool permissionsOK() const { return permissionsOK_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* checkButton() const { return check_; }
    QWidget* permissionWarning() const { return warning_; }
    QWidget* emptyCard() const { return empty_; }
    EmptyState* emptyState() const { return emptyState_; }
    // Rows in display order.
    std::vector<HistoryRow*> rows() const;
    HistoryRow* row(const QUuid& id) const;

    // Shows the warning after the desktop's latest answers.
    void checkPermissions();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Empties the history at once and says so where the focus lands.
    void clearAll();
    void rebuild();
    // A page that does not show (the main window made ready, or closed)
    // catches up as it shows: the paste of a dictation, whose text the
    // target asks for right after, never waits on rows nobody sees.
    void entriesChanged();
    void refreshBusy();
    void refreshEmptyState();

    std::function<void()> openSettings_;
    HistoryStore& store_;
    bool permissionsOK_ = true;
    bool watching_ = false;
    bool stale_ = false;

    QPushButton* clear_;
    QWidget* warning_;
    QPushButton* check_;
    QWidget* empty_;
    EmptyState* emptyState_;
    QWidget* days_;
    std::map<QUuid, HistoryRow*> rows_;
    std::vector<QUuid> shownOrder_; // the entries as the rows show them
};

} // namespace sagwerk
