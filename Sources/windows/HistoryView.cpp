/*
 * Builds the history page: a header with the clear button, a permission warning, an empty-state
 * card, and a column of day blocks, each a caption over a card of HistoryRow widgets. Store
 * signals drive the page: entry changes rebuild it, busy changes only refresh the rows, and a new
 * hotkey rewrites the empty message. While hidden, entry changes only set stale_, and showEvent
 * rebuilds once. rows_ keeps each entry's row across rebuilds, and shownOrder_ records the shown
 * order so focus can move to a neighbour. showEvent and hideEvent pair the DesktopStatus watch and
 * unwatch through watching_.
 */
#include "windows/HistoryView.h"

#include "engine/DesktopStatus.h"
#include "engine/HotkeyStore.h"
#include "engine/Permissions.h"
#include "platform/Hotkey.h"
#include "stores/HistoryStore.h"
#include "windows/Accessible.h"
#include "windows/FirstVisitHint.h"
#include "windows/HistoryPage.h"
#include "windows/HistoryRow.h"
#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/Card.h"
#include "windows/theme/Divider.h"
#include "windows/theme/EmptyState.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/PageHeader.h"
#include "windows/theme/SymbolView.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"
#include "windows/theme/WarningBox.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace sagwerk {

HistoryView::HistoryView(std::function<void()> openSettings, QWidget* parent)
    : PageSkeleton(22, parent)
    , openSettings_(std::move(openSettings))
    , store_(HistoryStore::shared()) {
    setObjectName(QStringLiteral("homePage"));
    clear_ = GhostButtonStyle::button(QStringLiteral("Alle löschen"));
    connect(clear_, &QPushButton::clicked, this, &HistoryView::clearAll);
    addWidget(new PageHeader(QStringLiteral("Verlauf"), HistoryPage::subtitle(), clear_));
    addWidget(new FirstVisitHint(Page::home));

    warning_ = new WarningBox;
    warning_->setObjectName(QStringLiteral("permissionWarning"));
    auto* warning = new QHBoxLayout(warning_);
    warning->setContentsMargins(14, 14, 14, 14);
    warning->setSpacing(12);
    warning->addWidget(new SymbolView(Symbol("exclamationmark.triangle.fill"), 13, ThemeColor::orange()));
    warning->addWidget(new ThemeLabel(
        QStringLiteral("Berechtigungen fehlen, ohne sie reagiert die Taste nicht."), 13, QFont::Medium));
    warning->addStretch();
    check_ = AccentButtonStyle::button(QStringLiteral("Prüfen"));
    // openSettings_ may be empty; MainView passes a callback that switches to the settings page.
    connect(check_, &QPushButton::clicked, this, [this] {
        if (openSettings_)
            openSettings_();
    });
    warning->addWidget(check_);
    addWidget(warning_);

    auto* emptyCard = new Card;
    emptyState_ = new EmptyState(Symbol("waveform"), QStringLiteral("Noch nichts diktiert"), QString());
    emptyCard->addRow(emptyState_);
    empty_ = emptyCard;
    addWidget(empty_);

    days_ = new QWidget;
    auto* days = new QVBoxLayout(days_);
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(22);
    addWidget(days_);

    // The desktop's answers come to it: nothing is polled while it shows.
    connect(&DesktopStatus::shared(), &DesktopStatus::changed, this, &HistoryView::checkPermissions);
    connect(&store_, &HistoryStore::entriesChanged, this, &HistoryView::entriesChanged);
    connect(&store_, &HistoryStore::busyChanged, this, &HistoryView::refreshBusy);
    connect(&HotkeyStore::shared(), &HotkeyStore::keyCodeChanged, this, &HistoryView::refreshEmptyState);
    // Both run at once, so the page is complete before its first show and before any signal
    // arrives.
    checkPermissions();
    rebuild();
}

void HistoryView::clearAll() {
    const bool hadFocus = clear_->hasFocus();
    store_.clear();
    // The button went with the entries: its focus goes to the page's first
    // control, else back to the page's entry in the sidebar.
    if (hadFocus) {
        // QList::value(0) gives null when the page has no focusable control left.
        QWidget* target = Accessible::screenOrder(content()).value(0);
        // The loop does not break, so the last checked button outside this page in screen order
        // wins.
        if (!target)
            for (QWidget* stop : Accessible::screenOrder(window()))
                if (auto* button = qobject_cast<QAbstractButton*>(stop);
                    button && button->isChecked() && !isAncestorOf(button))
                    target = button;
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
    Accessible::announce(this, QStringLiteral("Verlauf gelöscht"));
}

HistoryView::~HistoryView() {
    // std::exchange lets only one of hideEvent or the destructor unwatch, so a page deleted while
    // shown (setPage deletes it) still releases its watch.
    if (std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
}

void HistoryView::checkPermissions() {
    // Cached for permissionsOK(); the warning shows exactly when it is false.
    permissionsOK_ = Permissions::allGranted();
    warning_->setVisible(!permissionsOK_);
}

void HistoryView::refreshEmptyState() {
    emptyState_->setContent(Symbol("waveform"), QStringLiteral("Noch nichts diktiert"),
                            HistoryPage::emptyMessage(Hotkey::name(HotkeyStore::shared().keyCode())));
}

void HistoryView::rebuild() {
    const auto& entries = store_.entries();
    // The clear button and the empty card are the two sides of the same test.
    clear_->setVisible(!entries.empty());
    empty_->setVisible(entries.empty());
    refreshEmptyState();

    // Rows move into new day blocks below. The page stays where it is and
    // the focus with the row that had it; a focused row that goes hands it to
    // the row that takes its place. Until then the page holds it, so it does
    // not wander (and the page scroll after it) while the rows move; a
    // reader is not told of that stop in between.
    const int scrolled = verticalScrollBar()->value();
    // Index of the focused row in the previous shownOrder_, read before shownOrder_ is cleared
    // further down.
    std::optional<std::size_t> focusAt;
    QUuid focusedId;
    std::optional<Accessible::QuietFocus> quiet;
    // Only focus inside the page content is tracked; focus in the sidebar is left alone.
    if (const QWidget* focus = QApplication::focusWidget(); focus && content()->isAncestorOf(focus)) {
        for (auto& [id, row] : rows_)
            if (row == focus || row->isAncestorOf(focus))
                focusedId = id;
        for (std::size_t i = 0; i < shownOrder_.size(); ++i)
            if (!focusedId.isNull() && shownOrder_[i] == focusedId)
                focusAt = i;
        if (focusAt) {
            // Held until the rows are placed and the scroll restored; reset further down.
            quiet.emplace();
            setFocus(Qt::OtherFocusReason);
        }
    }

    // Rows keep their state (hover, raw text shown) while their entry stays.
    std::map<QUuid, HistoryRow*> kept;
    for (const HistoryEntry& entry : entries) {
        const auto it = rows_.find(entry.id);
        if (it == rows_.end())
            continue;
        // Detached so that deleting the old day blocks below does not delete the row with them.
        it->second->setParent(nullptr);
        it->second->setEntry(entry);
        kept[entry.id] = it->second;
        rows_.erase(it);
    }
    for (auto& [id, row] : rows_) {
        // Its own delete button may be what got us here.
        row->hide();
        row->setParent(nullptr);
        // deleteLater rather than delete, since a handler on this row may still be running.
        row->deleteLater();
    }
    // rows_ now holds only surviving rows; new rows are added by the loop below.
    rows_ = std::move(kept);

    auto* days = static_cast<QVBoxLayout*>(days_->layout());
    // takeAt(0) until null empties the layout; blocks vanish at once and are deleted by the event
    // loop.
    while (QLayoutItem* item = days->takeAt(0)) {
        if (QWidget* block = item->widget()) {
            block->hide();
            block->deleteLater();
        }
        delete item;
    }
    // Read once, so every day title is measured against the same date.
    const QDate today = QDate::currentDate();
    shownOrder_.clear();
    for (const auto& group : HistoryPage::groups(entries)) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(sectionCaption(HistoryPage::dayTitle(group.day, today)));
        auto* card = new Card;
        for (std::size_t i = 0; i < group.entries.size(); ++i) {
            const HistoryEntry& entry = group.entries[i];
            // operator[] inserts a null pointer for a new id, filled on the next line; kept rows
            // are reused.
            HistoryRow*& row = rows_[entry.id];
            if (!row)
                row = new HistoryRow(store_, entry);
            card->addRow(row);
            row->show();
            shownOrder_.push_back(entry.id);
            // Dividers go only between rows: a day with 3 entries gets 2 dividers.
            if (i + 1 < group.entries.size())
                card->addRow(new Divider);
        }
        stack->addWidget(card);
        days->addWidget(block);
        // At once, not on the layout's next turn: the page is on screen.
        block->show();
    }

    // Restores the offset saved before the rows moved.
    verticalScrollBar()->setValue(scrolled);
    quiet.reset();
    // The focused row existed but no rows remain at all.
    if (focusAt && shownOrder_.empty()) {
        // The last one went: the page's first control, or the page.
        const QList<QWidget*> stops = Accessible::screenOrder(this);
        (stops.isEmpty() ? static_cast<QWidget*>(this) : stops.front())->setFocus(Qt::OtherFocusReason);
    } else if (focusAt) {
        // The same row if its entry survived; otherwise the row now at the old index, clamped to
        // the end. Example: focus on index 1 of 4, that entry deleted, so the row that followed
        // it, now at index 1, gets focus; focus on index 3 of 4, deleted, so min(3, 2) = 2, the
        // new last row.
        const auto same = rows_.find(focusedId);
        HistoryRow* next =
            same != rows_.end() ? same->second : row(shownOrder_[std::min(*focusAt, shownOrder_.size() - 1)]);
        if (next) {
            next->setFocus(Qt::OtherFocusReason);
            // Scrolls so the row that took the focus is on screen.
            ensureWidgetVisible(next);
        }
    }
}

void HistoryView::refreshBusy() {
    // Busy changes only refresh rows; nothing is rebuilt.
    for (auto& [id, row] : rows_)
        row->refresh();
}

// Follows the store's entry order rather than rows_, whose keys sort by UUID; entries without a
// row are skipped.
std::vector<HistoryRow*> HistoryView::rows() const {
    std::vector<HistoryRow*> result;
    for (const HistoryEntry& entry : store_.entries())
        if (HistoryRow* r = row(entry.id))
            result.push_back(r);
    return result;
}

HistoryRow* HistoryView::row(const QUuid& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void HistoryView::entriesChanged() {
    // Hidden pages only mark themselves stale.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    rebuild();
}

void HistoryView::showEvent(QShowEvent* event) {
    // Clears stale_ and rebuilds once for every change missed while hidden.
    if (std::exchange(stale_, false))
        rebuild();
    checkPermissions();
    // watching_ keeps one watch per shown page, matched by hideEvent.
    if (!std::exchange(watching_, true))
        DesktopStatus::shared().watch();
    PageSkeleton::showEvent(event);
}

void HistoryView::hideEvent(QHideEvent* event) {
    if (std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
    PageSkeleton::hideEvent(event);
}

} // namespace sagwerk
