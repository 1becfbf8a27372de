#pragma once

#include "windows/Page.h"

#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>

namespace sagwerk {

class Sidebar;
class ToastOverlay;

// The main window's content: the sidebar, the column divider, the current
// page on the page background, the toast over it all, and the 2-second
// re-read of config.json while it shows. Created once with the window.
class MainView : public QWidget {
    Q_OBJECT

public:
    // A hand edit of config.json is read once the file has been quiet this long.
    static constexpr int configSettleMs = 200;

    explicit MainView(QWidget* parent = nullptr);

    Page page() const { return page_; }
    // Replaces the page view: a page's own state starts afresh each time.
    void setPage(Page page);
    QWidget* currentPage() const { return current_; }
    Sidebar* sidebar() const { return sidebar_; }
    ToastOverlay* toast() const { return toast_; }

    // The page views; pages that are not built yet show their skeleton's head.
    static QWidget* makePage(Page page, MainView* view);

signals:
    void pageChanged(Page page);

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Page page_;
    Sidebar* sidebar_;
    QWidget* area_;
    QWidget* current_ = nullptr;
    ToastOverlay* toast_;
    void watchConfig(bool on);

    // config.json edited by hand shows while the window is open.
    QFileSystemWatcher* configWatch_;
    QTimer configSettle_;
};

} // namespace sagwerk
