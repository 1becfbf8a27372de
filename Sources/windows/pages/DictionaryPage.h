#pragma once

#include "windows/PageSkeleton.h"
#include "windows/pages/DictEditor.h"
#include "windows/pages/DictionaryModel.h"
#include "windows/pages/EditableRow.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLineEdit;
class QToolButton;
class QPushButton;

namespace sagwerk {

class Card;
class ConfigStore;
class EmptyState;
class IconButton;
class ThemeLabel;

// One line of the dictionary: the struck-through misspelling and an arrow
// for a correction, the word, and the edit and delete buttons, which show
// while the pointer is over the row (or the keyboard is in it) and keep their
// place otherwise.
class DictRow final : public EditableRow {
    Q_OBJECT

public:
    explicit DictRow(QWidget* parent = nullptr);

    void setItem(const DictItem& item);
    const DictItem& item() const { return item_; }

signals:
    void editRequested(const DictItem& item);
    void deleteRequested(const DictItem& item);

private:
    DictItem item_;
    ThemeLabel* wrong_;
    QWidget* arrow_;
    ThemeLabel* word_;
};

// The rows of the dictionary with a divider between each two. Only the rows
// in sight of the page's scroll area exist as widgets, so thousands of
// entries filter and scroll without delay.
class DictList final : public QWidget {
    Q_OBJECT

public:
    explicit DictList(QWidget* parent = nullptr);

    void setItems(std::vector<DictItem> items);
    const std::vector<DictItem>& items() const { return items_; }
    int rowHeight() const { return rowHeight_; }
    // The rows that exist now, top to bottom.
    std::vector<DictRow*> rows() const;
    // Brings the row of `index` into existence (scrolling it into sight).
    DictRow* rowAt(int index);

    QSize sizeHint() const override;

signals:
    void editRequested(const DictItem& item);
    void deleteRequested(const DictItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab walks all items, not only the rows that exist: the next item's row
    // is made and scrolled into view.
    bool focusNextPrevChild(bool next) override;

private:
    void watchScrollArea();
    void enterFrom(bool above);
    void placeRows();

    std::vector<DictItem> items_;
    std::vector<DictRow*> pool_;
    int rowHeight_;
    int first_ = 0;
    bool focusInside_ = false; // as it was before the latest focus change
    QPointer<QWidget> watchedViewport_;
};

// The page "Wörterbuch": terms and corrections in one list with search and
// three orders; adding and editing in a sheet, deleting at once.
class DictionaryPage final : public PageSkeleton {
    Q_OBJECT

public:
    explicit DictionaryPage(ConfigStore& store, QWidget* parent = nullptr);

    // Places a widget (the broken-file banner, the first-visit hint) above the search row.
    void addAboveContent(QWidget* widget);

    DictionarySort sort() const { return sort_; }
    void setSort(DictionarySort sort);
    QLineEdit* searchField() const { return search_; }
    QToolButton* sortButton() const { return sortButton_; }
    QPushButton* addButton() const { return add_; }
    DictList* list() const { return list_; }
    EmptyState* emptyState() const { return empty_; }
    DictEditor* editor() const { return editor_; }

    // Opens the editor sheet for a line, or for a new entry.
    DictEditor* openEditor(const DictEditorModel::Target& target);
    void refresh();

private:
    void syncSortMenu();

    ConfigStore& store_;
    DictionarySort sort_ = DictionarySort::newest;
    QPushButton* add_;
    QWidget* searchRow_;
    QLineEdit* search_;
    QToolButton* sortButton_;
    Card* card_;
    DictList* list_;
    EmptyState* empty_;
    QPointer<DictEditor> editor_;
};

} // namespace sagwerk
