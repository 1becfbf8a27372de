#pragma once

#include "stores/History.h"

#include <QAbstractButton>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace sagwerk {

class HistoryStore;
class IconButton;
class ThemeLabel;

// One dictation of the history page. The row itself is a button: a click
// (or Space) copies a successful entry's text. Under the pointer, or while
// one of them has the focus, the toolbar's buttons show at the top right.
class HistoryRow : public QAbstractButton {
    Q_OBJECT

public:
    HistoryRow(HistoryStore& store, const HistoryEntry& entry, QWidget* parent = nullptr);

    const HistoryEntry& entry() const { return entry_; }
    // The store changed the entry or its busy state.
    void setEntry(const HistoryEntry& entry);
    void refresh();

    bool hovering() const { return hovering_; }
    bool showsRaw() const { return showRaw_; }
    bool toolbarShown() const;
    int reservedWidth() const { return reserved_; }

    const std::vector<IconButton*>& toolButtons() const { return tools_; }
    // "Erneut versuchen" of a failed entry with its recording; null otherwise.
    QPushButton* retryButton() const { return retry_; }
    ThemeLabel* textLabel() const { return text_; }
    ThemeLabel* rawLabel() const { return raw_; }

    void copy();
    void play();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The recording can go at any time (deleted by hand, a full disk), so the
    // row asks again whenever it is drawn or reached and rebuilds its buttons
    // when the answer changed.
    bool recordingChanged() const;
    void followRecording();
    void updateToolbar();
    void placeToolbar();

    HistoryStore& store_;
    HistoryEntry entry_;
    bool hovering_ = false;
    bool showRaw_ = false;
    bool keyboardInToolbar_ = false;
    bool hasRecording_ = false; // as the buttons show it
    bool recheckQueued_ = false;
    int reserved_ = 0;

    QHBoxLayout* row_;
    QWidget* content_ = nullptr;
    QWidget* toolbar_ = nullptr;
    std::vector<IconButton*> tools_;
    QPushButton* retry_ = nullptr;
    ThemeLabel* text_ = nullptr;
    ThemeLabel* raw_ = nullptr;
};

} // namespace sagwerk
