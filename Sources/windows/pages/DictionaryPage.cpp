/*
 * Builds the dictionary page from three classes. DictRow shows one item, DictList shows the
 * filtered items through a small pool of reused rows, and DictionaryPage connects the search
 * field, sort menu, list, empty state and editor sheet to the ConfigStore. Data flows from
 * store_.config() through DictionaryModel::items with the current search and order, into
 * DictList::setItems, and then into placeRows, which gives each pooled row one item and places it
 * at index times step. A row's edit and delete clicks are forwarded by the list to the page. The
 * page opens the editor or removes the item through the store, and configChanged then triggers
 * refresh. DictList follows the nearest QAbstractScrollArea's viewport and scroll bar to decide
 * which rows exist.
 */
#include "windows/pages/DictionaryPage.h"

#include "stores/ConfigStore.h"
#include "windows/Accessible.h"
#include "windows/MenuAccessible.h"
#include "windows/pages/DictEditor.h"
#include "windows/theme/Components.h"
#include "windows/theme/ElidingLabel.h"
#include "windows/theme/MenuCheckStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace sagwerk {

// --- DictRow ---------------------------------------------------------------

DictRow::DictRow(QWidget* parent)
    : EditableRow(parent)
    , wrong_(new ElidingLabel(QString(), 14, QFont::Normal, Theme::Tone::secondary))
    , arrow_(new SymbolView(Symbol("arrow.right"), 11, Theme::Tone::accent))
    , word_(new ElidingLabel(QString(), 14, QFont::Medium, Theme::Tone::text)) {
    // Words longer than the row end in an ellipsis.
    wrong_->setObjectName(QStringLiteral("dictionaryMisspelling"));
    word_->setObjectName(QStringLiteral("dictionaryWord"));
    // The strike-out is added to the label's own font, so the size and weight set by ElidingLabel
    // are kept.
    QFont struck = wrong_->font();
    struck.setStrikeOut(true);
    wrong_->setFont(struck);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(wrong_, 0);
    row->addWidget(arrow_);
    row->addWidget(word_, 0);
    row->addStretch(1);
    row->addWidget(buttons());

    // The lambdas read item_ at click time, so a pooled row always reports the item it shows at
    // that moment.
    connect(editButton(), &QPushButton::clicked, this, [this] { emit editRequested(item_); });
    connect(deleteButton(), &QPushButton::clicked, this, [this] { emit deleteRequested(item_); });
}

void DictRow::setItem(const DictItem& item) {
    // Skips relabelling when the row already holds an equal item, which placeRows passes on each
    // call for rows whose slot keeps its index.
    if (item == item_ && !word_->text().isNull())
        return;
    item_ = item;
    wrong_->setVisible(item.wrong.has_value());
    arrow_->setVisible(item.wrong.has_value());
    wrong_->setText(item.wrong.value_or(QString()));
    word_->setText(item.word);
    // A correction is read as one phrase, for example "Tpyo → Typo"; the buttons are named after
    // the correct word only.
    setAccessibleName(item.wrong ? *item.wrong + QStringLiteral(" → ") + item.word : item.word);
    setSubject(item.word);
}

// --- DictList --------------------------------------------------------------

namespace {

// The sort menu's button, without the style's menu arrow. The menu is set
// before anything asks for the button's accessible interface, which
// depends on it.
class SortButton final : public QToolButton {
public:
    SortButton() { setMenu(new QMenu(this)); }

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

// Rows beyond the visible part that exist all the same, so a short scroll
// finds them ready.
constexpr int spareRows = 4;

} // namespace

DictList::DictList(QWidget* parent)
    : QWidget(parent) {
    // Runs after Qt has delivered the FocusIn event, so eventFilter still sees the value from
    // before the change: false there means focus came from outside the list.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusInside_ = now && isAncestorOf(now); });
    // A throwaway row with both labels filled measures the height. Every row uses this one height,
    // and placeRows and paintEvent rely on it.
    DictRow probe;
    probe.setItem({QStringLiteral("Xy"), QStringLiteral("Xy")});
    rowHeight_ = probe.sizeHint().height();
    // The height is set only by setItems, so the scroll area sees the full height of all items,
    // not just the rows that exist.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DictList::sizeHint() const {
    const int count = static_cast<int>(items_.size());
    // N rows plus N−1 one-pixel dividers: for example, 3 items at height 44 give 3·44+2 = 134. No
    // items gives 0.
    return QSize(200, count == 0 ? 0 : count * rowHeight_ + (count - 1));
}

void DictList::setItems(std::vector<DictItem> items) {
    items_ = std::move(items);
    // The height is fixed before the rows are placed, so the scroll range and mapping already
    // match the new item count.
    setFixedHeight(sizeHint().height());
    placeRows();
    update();
}

std::vector<DictRow*> DictList::rows() const {
    std::vector<DictRow*> shown;
    // Slot i holds item first_+i, so the pool order is also top-to-bottom order.
    for (DictRow* row : pool_)
        if (!row->isHidden())
            shown.push_back(row);
    return shown;
}

DictRow* DictList::rowAt(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return nullptr;
    // The nearest scroll-area ancestor is used, the same one watchScrollArea picks.
    for (QWidget* area = parentWidget(); area; area = area->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(area)) {
            const QPoint top = mapTo(scroll->viewport(), QPoint(0, index * (rowHeight_ + 1)));
            if (top.y() < 0 || top.y() + rowHeight_ > scroll->viewport()->height())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + top.y());
            break;
        }
    }
    // Placed again explicitly, so the pool matches even when no watched scroll bar signalled a
    // change.
    placeRows();
    const int slot = index - first_;
    // Null when the item still falls outside the placed window, for example with no scroll area
    // and an index below the 1200-pixel screenful.
    if (slot < 0 || slot >= static_cast<int>(pool_.size()) || pool_[std::size_t(slot)]->isHidden())
        return nullptr;
    return pool_[std::size_t(slot)];
}

bool DictList::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    for (std::size_t slot = 0; focus && slot < pool_.size(); ++slot) {
        DictRow* row = pool_[slot];
        if (row->isHidden() || !row->isAncestorOf(focus))
            continue;
        const bool onEdit = focus == row->editButton();
        // Tab on edit goes to delete, and Shift+Tab on delete goes to edit. Otherwise focus leaves
        // the row.
        if (next == onEdit) {
            // From one button of the row to the other.
            (next ? row->deleteButton() : row->editButton())
                ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        // Tab past delete goes to the next item's edit button, and Shift+Tab before edit goes to
        // the previous item's delete button. rowAt scrolls that item's row into existence.
        const int index = first_ + static_cast<int>(slot) + (next ? 1 : -1);
        if (index < 0 || index >= static_cast<int>(items_.size()))
            break; // past the first or last item: on to the page
        if (DictRow* target = rowAt(index)) {
            (next ? target->editButton() : target->deleteButton())
                ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        break;
    }
    // Qt's own focus chain, which takes focus out of the list.
    return QWidget::focusNextPrevChild(next);
}

void DictList::enterFrom(bool above) {
    if (items_.empty())
        return;
    // rowAt scrolls the first or last item into view before its button is focused.
    if (DictRow* row = rowAt(above ? 0 : static_cast<int>(items_.size()) - 1))
        (above ? row->editButton() : row->deleteButton())
            ->setFocus(above ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void DictList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Watching starts when the list is shown, once it sits inside its scroll area.
    watchScrollArea();
    placeRows();
}

void DictList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

bool DictList::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the viewport (for resizes) and on every row button (for focus from
    // outside).
    if (watched == watchedViewport_ && event->type() == QEvent::Resize)
        placeRows();
    if (event->type() == QEvent::FocusIn && !focusInside_) {
        // Tab from above starts at the first item, Shift+Tab from below at
        // the last, whichever rows happen to exist.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const bool above = reason == Qt::TabFocusReason;
            // Queued, so the move runs after this focus change has finished, including the
            // focusChanged update of focusInside_.
            QMetaObject::invokeMethod(
                this, [this, above] { enterFrom(above); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DictList::watchScrollArea() {
    for (QWidget* area = parentWidget(); area; area = area->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(area)) {
            // Same viewport: returns early, so repeated show events don't stack filters or
            // connections.
            if (watchedViewport_ == scroll->viewport())
                return;
            watchedViewport_ = scroll->viewport();
            watchedViewport_->installEventFilter(this);
            connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DictList::placeRows);
            return;
        }
    }
}

// Computes the item window around the visible part and fills the pool slots with it. For example,
// with step 45 and the viewport showing list y 900–1500, first = 20−4 = 16 and last = 33+1+4 = 38,
// clamped to the item count, giving 22 rows.
void DictList::placeRows() {
    const int count = static_cast<int>(items_.size());
    const int step = rowHeight_ + 1;
    // The part of the list inside the viewport; without one, a screenful.
    int top = 0;
    int bottom = 1200;
    if (watchedViewport_) {
        // mapTo gives the list's origin in viewport coordinates. It is negative when scrolled
        // down, so its negation is the list y at the viewport's top edge.
        top = -mapTo(watchedViewport_, QPoint(0, 0)).y();
        bottom = top + watchedViewport_->height();
    }
    const int first = std::clamp(top / step - spareRows, 0, std::max(0, count));
    const int last = std::clamp(bottom / step + 1 + spareRows, 0, count); // one past
    first_ = first;
    const std::size_t needed = static_cast<std::size_t>(std::max(0, last - first));
    // The pool only grows. New rows get the focus filter on both buttons and forward their signals
    // to the list.
    while (pool_.size() < needed) {
        auto* row = new DictRow(this);
        row->editButton()->installEventFilter(this);
        row->deleteButton()->installEventFilter(this);
        connect(row, &DictRow::editRequested, this, &DictList::editRequested);
        connect(row, &DictRow::deleteRequested, this, &DictList::deleteRequested);
        pool_.push_back(row);
    }
    for (std::size_t slot = 0; slot < pool_.size(); ++slot) {
        DictRow* row = pool_[slot];
        if (slot < needed) {
            const int index = first + static_cast<int>(slot);
            row->setItem(items_[std::size_t(index)]);
            // The rows leave one pixel between them, which paintEvent fills with a divider.
            row->setGeometry(0, index * step, width(), rowHeight_);
            row->show();
            // Lays the row out at once, so its buttons have their geometry before a caller of
            // rowAt focuses them.
            row->layout()->activate();
        } else {
            // Rows beyond the window are hidden, not deleted, and are reused later.
            row->hide();
        }
    }
}

void DictList::paintEvent(QPaintEvent* event) {
    // Dividers between rows only, none after the last.
    QPainter painter(this);
    const int step = rowHeight_ + 1;
    // Divider i is the pixel just above row i, starting from i = 1. Only dividers inside the
    // exposed rect are drawn; for example, step 45 and rect 0–200 give i = 1..5, capped at N−1.
    const int from = std::max(1, event->rect().top() / step);
    const int to = std::min(static_cast<int>(items_.size()) - 1, event->rect().bottom() / step + 1);
    for (int i = from; i <= to; ++i)
        painter.fillRect(0, i * step - 1, width(), 1, Theme::border());
}

// --- DictionaryPage --------------------------------------------------------

DictionaryPage::DictionaryPage(ConfigStore& store, QWidget* parent)
    : PageSkeleton(18, parent)
    , store_(store)
    , add_(AccentButtonStyle::button(QStringLiteral("Neues Wort"), Symbol("plus")))
    , searchRow_(new QWidget)
    , search_(new QLineEdit)
    , sortButton_(new SortButton)
    , card_(new Card)
    , list_(new DictList)
    , empty_(new EmptyState(Symbol("character.book.closed"), QString(), QString())) {
    stack()->addWidget(
        new PageHeader(QStringLiteral("Wörterbuch"),
                       QStringLiteral("Namen und Fachbegriffe, die sag-werk richtig schreiben soll."), add_));
    // Without a target, the editor starts as a new entry.
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });

    auto* frame = new FieldFrame;
    auto* field = new QHBoxLayout(frame);
    field->setContentsMargins(12, 9, 12, 9);
    field->setSpacing(8);
    field->addWidget(new SymbolView(Symbol("magnifyingglass"), 14, Theme::Tone::secondary));
    search_->setPlaceholderText(QStringLiteral("Wörterbuch durchsuchen"));
    search_->setAccessibleName(QStringLiteral("Wörterbuch durchsuchen"));
    Accessible::sayFocusBeforeSelection(search_);
    search_->setFrame(false);
    search_->setFont(Theme::font(14));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Only the fill is set: the text colours keep following the appearance
    // (a style sheet would pin them to the one at hand).
    QPalette clear;
    clear.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(clear);
    field->addWidget(search_, 1);

    sortButton_->setText(QStringLiteral("Sortieren"));
    sortButton_->setIcon(Symbol("arrow.up.arrow.down").icon(Theme::Tone::text));
    sortButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setAutoRaise(true);
    sortButton_->setFont(Theme::font(13));
    // The menu is styled before the actions are added.
    MenuCheckStyle::apply(sortButton_->menu());
    // One of three, checked rather than only marked, so the bus says which order holds.
    Accessible::setOneOfMany(sortButton_->menu());
    for (DictionarySort sort : DictionaryModel::sorts) {
        QAction* action = sortButton_->menu()->addAction(DictionaryModel::label(sort));
        // Checkable, so syncSortMenu can show which order holds.
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, sort] { setSort(sort); });
    }
    // Checks the entry for the initial order, newest.
    syncSortMenu();

    auto* row = new QHBoxLayout(searchRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(frame, 1);
    row->addWidget(sortButton_);
    stack()->addWidget(searchRow_);

    // Both are in the card; refresh shows exactly one of them.
    card_->addRow(empty_);
    card_->addRow(list_);
    stack()->addWidget(card_);

    // The list is rebuilt on every keystroke and every config change.
    connect(search_, &QLineEdit::textChanged, this, &DictionaryPage::refresh);
    connect(&store_, &ConfigStore::configChanged, this, &DictionaryPage::refresh);
    connect(list_, &DictList::editRequested, this, [this](const DictItem& item) { openEditor(item); });
    // Deletes at once, with no sheet; the store's configChanged then refreshes the list.
    connect(list_, &DictList::deleteRequested, this,
            [this](const DictItem& item) { DictionaryModel::remove(store_, item); });
    refresh();
}

void DictionaryPage::addAboveContent(QWidget* widget) {
    // Inserts right above the search row each time, so the widgets stack in call order below the
    // header.
    stack()->insertWidget(stack()->indexOf(searchRow_), widget);
}

void DictionaryPage::setSort(DictionarySort sort) {
    sort_ = sort;
    syncSortMenu();
    refresh();
}

void DictionaryPage::syncSortMenu() {
    // The entries stay (a reader may hold them); only their checks follow.
    for (QAction* action : sortButton_->menu()->actions())
        action->setChecked(action->text() == DictionaryModel::label(sort_));
}

void DictionaryPage::refresh() {
    std::vector<DictItem> items = DictionaryModel::items(store_.config(), search_->text(), sort_);
    const bool none = items.empty();
    if (none) {
        // The message depends on whether a search is active: an empty dictionary and no matches
        // get different texts.
        if (search_->text().isEmpty())
            empty_->setContent(Symbol("character.book.closed"), QStringLiteral("Noch keine Wörter"),
                               QStringLiteral("Füge Namen, Firmen oder Fachbegriffe hinzu,\ndamit sie beim "
                                              "Diktieren richtig geschrieben werden."));
        else
            empty_->setContent(Symbol("character.book.closed"), QStringLiteral("Keine Treffer"),
                               QStringLiteral("Zu deiner Suche wurde nichts gefunden."));
    }
    empty_->setVisible(none);
    list_->setVisible(!none);
    // The items are passed on even when empty, so the list's height drops to 0.
    list_->setItems(std::move(items));
}

DictEditor* DictionaryPage::openEditor(const DictEditorModel::Target& target) {
    // While a sheet is open, it is returned as it is and the new target is ignored. The QPointer
    // clears itself when WA_DeleteOnClose deletes the sheet.
    if (editor_)
        return editor_;
    editor_ = new DictEditor(store_, target, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once; the sheet's WindowModal setting blocks only its parent window.
    editor_->open();
    return editor_;
}

} // namespace sagwerk
