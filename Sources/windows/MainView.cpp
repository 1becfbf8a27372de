/*
 * Lays out the main window's content: the sidebar, a 1-pixel divider and the page area, with the
 * toast overlay above them. The sidebar's pageChosen signal drives setPage, which builds a fresh
 * page with makePage and swaps it into the area. A file watcher on the config folder and file
 * restarts a single-shot timer, so a burst of notifications leads to one ConfigStore reload once
 * the settle interval passes. Showing reloads and starts the watch; hiding stops it and cancels a
 * pending reload.
 */
#include "windows/MainView.h"

#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "stores/StatsStore.h"
#include "windows/Accessible.h"
#include "windows/ConfigBrokenBanner.h"
#include "windows/FirstVisitHint.h"
#include "windows/HistoryView.h"
#include "windows/Sidebar.h"
#include "windows/ToastOverlay.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/SettingsView.h"
#include "windows/pages/SnippetsPage.h"
#include "windows/pages/StatsPage.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>

namespace sagwerk {

namespace {

// A plain area in one Theme colour.
class Fill final : public QWidget {
public:
    // Keeps the tone, not a colour; paintEvent resolves it on every paint, so a theme change shows
    // on the next repaint.
    Fill(Theme::Tone tone, QWidget* parent = nullptr)
        : QWidget(parent)
        , tone_(tone) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::resolve(tone_));
    }

private:
    Theme::Tone tone_;
};

// The broken-file banner (on the pages that edit config.json), then the
// page's first-visit hint, between a page's header and its content.
template <class PageView> PageView* withBannerAndHint(PageView* view, Page page) {
    // The object name is the page's raw value followed by "Page".
    view->setObjectName(Pages::rawValue(page) + QStringLiteral("Page"));
    // Every page except stats gets the banner; all wrapped pages get the hint.
    if (page != Page::stats)
        view->addAboveContent(new ConfigBrokenBanner);
    view->addAboveContent(new FirstVisitHint(page));
    return view;
}

} // namespace

MainView::MainView(QWidget* parent)
    : QWidget(parent)
    , page_(Pages::startPage()) {
    setObjectName(QStringLiteral("mainView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(page_);
    Accessible::setTabRegion(sidebar_);
    row->addWidget(sidebar_);
    auto* divider = new Fill(Theme::Tone::border);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    area_ = new Fill(Theme::Tone::background);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(area_, 1);
    connect(sidebar_, &Sidebar::pageChosen, this, &MainView::setPage);

    // A child of the view outside the layout, so it floats over the page area.
    toast_ = new ToastOverlay(this);

    // The folder too: an editor that saves by renaming replaces the file watched.
    configWatch_ = new QFileSystemWatcher(this);
    configSettle_.setSingleShot(true);
    configSettle_.setInterval(configSettleMs);
    connect(&configSettle_, &QTimer::timeout, this, [this] {
        ConfigStore::shared().reload();
        // Re-adding restores a file that was replaced by rename; paths that are missing or already
        // watched are skipped.
        watchConfig(true);
    });
    const auto changed = [this] { configSettle_.start(); };
    connect(configWatch_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(configWatch_, &QFileSystemWatcher::directoryChanged, this, changed);

    current_ = makePage(page_, this);
    areaLayout->addWidget(current_);
}

void MainView::setPage(Page page) {
    // Choosing the shown page again keeps its view and its state.
    if (page == page_ && current_)
        return;
    page_ = page;
    sidebar_->setPage(page);
    QWidget* next = makePage(page, this);
    // The layout hands back the old page's item, which is ours to delete.
    delete area_->layout()->replaceWidget(current_, next);
    // replaceWidget only takes the old page out of the layout; it is deleted here.
    delete current_;
    current_ = next;
    next->show();
    // The new page was added after the toast, so the toast is raised to stay on top.
    toast_->raise();
    emit pageChanged(page);
}

QWidget* MainView::makePage(Page page, MainView* view) {
    switch (page) {
    case Page::home:
        // The home page is not wrapped; its check button opens the settings page through this
        // callback.
        return new HistoryView([view] { view->setPage(Page::settings); });
    case Page::stats:
        return withBannerAndHint(new StatsPage(StatsStore::shared()), page);
    case Page::dictionary:
        return withBannerAndHint(new DictionaryPage(ConfigStore::shared()), page);
    case Page::snippets:
        return withBannerAndHint(new SnippetsPage(ConfigStore::shared()), page);
    case Page::settings:
        return withBannerAndHint(new SettingsView, page);
    }
    // Reached only for a value outside the listed cases.
    return nullptr;
}

bool MainView::focusNextPrevChild(bool next) {
    // Sidebar, then the page from its top, whatever order they were made in.
    if (Accessible::moveFocus(this, QApplication::focusWidget(), next, true))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void MainView::watchConfig(bool on) {
    if (!on) {
        // Stopping the timer also drops a reload still waiting.
        configSettle_.stop();
        if (const QStringList watched = configWatch_->files() + configWatch_->directories();
            !watched.isEmpty())
            configWatch_->removePaths(watched);
        return;
    }
    // Only paths that exist are added, and none twice.
    for (const QString& path : {Config::directory(), Config::url()})
        if (QFileInfo::exists(path) && !configWatch_->files().contains(path) &&
            !configWatch_->directories().contains(path))
            configWatch_->addPath(path);
}

void MainView::showEvent(QShowEvent* event) {
    // What changed while the window was closed.
    ConfigStore::shared().reload();
    watchConfig(true);
    QWidget::showEvent(event);
}

void MainView::hideEvent(QHideEvent* event) {
    // A hidden window neither watches nor reloads.
    watchConfig(false);
    QWidget::hideEvent(event);
}

} // namespace sagwerk
