// Details of the main window as the headless desktop shows them, checked in
// pixels: the sidebar's hints on one line, the dictionary's sort menu marking
// only the current order, and the reset question's whole title in the window
// manager's title bar.

#include "fakes/FakePlatform.h"
#include "stores/Appearance.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/WidgetImage.h"
#include "support/XTestPointer.h"
#include "windows/MainView.h"
#include "windows/Sidebar.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/StatsPage.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sagwerk {
namespace {

using test::eventually;

// Channels added up: how far a pixel is from the ground it was drawn on.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The device-pixel box of what was drawn in `area` (device pixels) over `ground`.
std::optional<QRect> inkBox(const QImage& image, QRect area, const QColor& ground, int threshold = 90) {
    std::optional<QRect> box;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixelColor(x, y), ground) > threshold)
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

class ShellDetailsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::FakePlatform::install();
        test::wipeUserData();
        HistoryStore::shared().clear();
        ConfigStore::shared().reload();
    }

    void TearDown() override {
        view.reset();
        Appearance::setCurrent(AppAppearance::light);
        StatsStore::shared().reset();
    }

    // The main window's content on `page`, shown and active on the desktop.
    void show(Page page) {
        view = std::make_unique<MainView>();
        view->resize(980, 660);
        view->setPage(page);
        view->show();
        view->raise();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(eventually([&] { return view->isActiveWindow(); }, 3000));
        QTest::qWait(50);
    }

    std::unique_ptr<MainView> view;
};

TEST_F(ShellDetailsDesktopTest, SidebarHintsKeepToOneLineAndShowWhole) {
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::setCurrent(look);
        show(Page::home);
        Sidebar* sidebar = view->sidebar();
        ASSERT_EQ(sidebar->geometry().width(), Sidebar::width);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = test::renderWidget(*sidebar, ratio);
            const auto hints = sidebar->findChildren<SymbolLabel*>();
            ASSERT_EQ(hints.size(), 3);
            for (SymbolLabel* hint : hints) {
                ThemeLabel* label = hint->label();
                SCOPED_TRACE(label->text().toStdString() + " in " + Appearance::rawValue(look).toStdString() +
                             " at " + std::to_string(ratio));
                const QFontMetrics metrics(label->font());
                EXPECT_LE(label->height(), metrics.height() + 2);
                const QRect area(label->mapTo(sidebar, QPoint(0, 0)), label->size());
                const auto ink = inkBox(image,
                                        QRect((QPointF(area.topLeft()) * ratio).toPoint(),
                                              (QSizeF(area.size()) * ratio).toSize()),
                                        Theme::sidebar());
                ASSERT_TRUE(ink);
                // One line of text, not two.
                EXPECT_LT(ink->height() / ratio, 1.5 * metrics.height());
                // Its end is drawn, short of the label's edge, and nothing is missing.
                EXPECT_LT((ink->right() + 1) / ratio, area.right() + 1);
                EXPECT_GE(ink->width() / ratio, metrics.horizontalAdvance(label->text()) - 3);
            }
        }
        view.reset();
    }
}

// The menu on screen: for each entry, the left edge of what is drawn in it.
std::vector<int> inkStarts(QMenu* menu) {
    const QRect onScreen(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    const QImage image = menu->screen()
                             ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                             .toImage();
    std::vector<int> starts;
    for (QAction* action : menu->actions()) {
        const QRect item = menu->actionGeometry(action);
        const QColor ground = image.pixelColor(item.right() - 3, item.center().y());
        const auto ink = inkBox(image, item.adjusted(1, 1, -6, -1), ground, 120);
        starts.push_back(ink ? ink->left() : -1);
    }
    return starts;
}

// What the open menu showed and told.
struct MenuSeen {
    std::vector<int> inkStarts;
    std::vector<std::pair<bool, bool>> checkableChecked; // per entry, on the accessibility tree
};

// Clicks `button`, looks at the menu while it is open (it runs its own event
// loop until closed) and then clicks its entry `choose`.
std::optional<MenuSeen> lookAtMenu(QToolButton* button, test::XTestPointer& pointer, int choose) {
    std::optional<MenuSeen> seen;
    QElapsedTimer open;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) {
            open.invalidate();
            return;
        }
        if (!open.isValid())
            open.start();
        if (open.elapsed() < 200)
            return;
        poll.stop();
        MenuSeen now{inkStarts(menu), {}};
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu))
            for (int i = 0; i < accessible->childCount(); ++i) {
                const QAccessible::State state = accessible->child(i)->state();
                now.checkableChecked.push_back({bool(state.checkable), bool(state.checked)});
            }
        seen = now;
        const QRect entry = menu->actionGeometry(menu->actions().value(choose));
        pointer.click(menu->mapToGlobal(entry.center()));
    });
    poll.start();
    pointer.click(button->mapToGlobal(button->rect().center()));
    const bool closed = eventually([&] { return seen && !QApplication::activePopupWidget(); }, 5000);
    poll.stop();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return closed ? seen : std::nullopt;
}

TEST_F(ShellDetailsDesktopTest, SortMenuMarksTheCurrentOrderAloneWithoutEmptyBoxes) {
    test::XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        SCOPED_TRACE(Appearance::rawValue(look).toStdString());
        Appearance::setCurrent(look);
        show(Page::dictionary);
        auto* page = qobject_cast<DictionaryPage*>(view->currentPage());
        ASSERT_TRUE(page);

        struct Step {
            DictionarySort current;
            int index; // in the menu
        };
        // Each round ends by choosing the alphabetical order with a click.
        for (const Step& step : {Step{DictionarySort::newest, 0}, Step{DictionarySort::alphabetical, 2}}) {
            ASSERT_EQ(page->sort(), step.current);
            const auto seen = lookAtMenu(page->sortButton(), pointer, 2);
            ASSERT_TRUE(seen);
            ASSERT_EQ(seen->inkStarts.size(), 3u);
            const int mark = seen->inkStarts[step.index];
            std::vector<int> labels;
            for (int i = 0; i < 3; ++i)
                if (i != step.index)
                    labels.push_back(seen->inkStarts[i]);
            // The others start with their label, at one edge; the current
            // one's mark stands clearly before it.
            EXPECT_LE(std::abs(labels[0] - labels[1]), 3) << labels[0] << " " << labels[1];
            EXPECT_GE(std::min(labels[0], labels[1]) - mark, 10) << mark;
            // Still checkable entries for the accessibility bus, the current one checked.
            ASSERT_EQ(seen->checkableChecked.size(), 3u);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(seen->checkableChecked[i], std::make_pair(true, i == step.index)) << i;
            EXPECT_EQ(page->sort(), DictionarySort::alphabetical);
        }
        view.reset();
    }
}

// The window manager's title bar of `window` on screen.
QImage titleBar(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    return window->screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), window->geometry().y() - frame.y())
        .toImage();
}

// The columns where something is drawn on the bar, against each row's own ground
// (the bar's gradient runs from top to bottom).
std::vector<bool> inkColumns(const QImage& bar) {
    std::vector<bool> columns(bar.width(), false);
    for (int y = 2; y < bar.height() - 2; ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < bar.width(); ++x)
            ++counts[bar.pixel(x, y)];
        const QColor ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                  return a.second < b.second;
                              })->first;
        for (int x = 3; x < bar.width() - 3; ++x)
            if (distance(bar.pixelColor(x, y), ground) > 150)
                columns[x] = true;
    }
    return columns;
}

// Runs of drawn columns with gaps of at most `gap` inside: [first, last] each.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& columns, int gap) {
    std::vector<std::pair<int, int>> found;
    for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
        if (!columns[x])
            continue;
        if (!found.empty() && x - found.back().second <= gap + 1)
            found.back().second = x;
        else
            found.push_back({x, x});
    }
    return found;
}

TEST_F(ShellDetailsDesktopTest, ResetQuestionShowsItsWholeTitleInTheTitleBar) {
    StatsStore::shared().reset();
    StatsStore::shared().record(QStringLiteral("Ein paar Wörter für die Statistik"), 2.0,
                                QStringLiteral("Kate"), QDateTime::currentDateTime());
    show(Page::stats);
    auto* page = qobject_cast<StatsPage*>(view->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->resetButton()->isVisible());
    const QString title = QStringLiteral("Statistik zurücksetzen?");

    // The title as the window manager draws it with room to spare: a dialog
    // of the same kind, far wider than its title.
    QImage wide;
    {
        QDialog reference(view.get());
        reference.setWindowModality(Qt::WindowModal);
        reference.setWindowTitle(title);
        reference.setFixedSize(600, 120);
        reference.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
        ASSERT_TRUE(eventually(
            [&] { return reference.isActiveWindow() && reference.frameGeometry() != reference.geometry(); },
            8000));
        QTest::qWait(200);
        wide = titleBar(&reference);
    }
    ASSERT_TRUE(eventually([&] { return view->isActiveWindow(); }, 3000));

    test::XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.click(page->resetButton()->mapToGlobal(page->resetButton()->rect().center()));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = view->findChild<QMessageBox*>()) != nullptr; }, 3000));
    ASSERT_EQ(box->windowTitle(), title);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    ASSERT_TRUE(
        eventually([&] { return box->isActiveWindow() && box->frameGeometry() != box->geometry(); }, 8000))
        << "active " << box->isActiveWindow() << ", frame " << box->frameGeometry().width() << " around "
        << box->geometry().width();

    // In the wide bar the title stands alone in the middle: between the
    // window icon on the left and the buttons on the right.
    const auto wideRuns = runs(inkColumns(wide), 12);
    const int middle = wide.width() / 2;
    const auto text = std::find_if(wideRuns.begin(), wideRuns.end(), [&](const auto& run) {
        return run.first <= middle && middle <= run.second;
    });
    ASSERT_NE(text, wideRuns.end());
    ASSERT_NE(text, wideRuns.begin());
    ASSERT_NE(text + 1, wideRuns.end());
    const int iconEnd = (text - 1)->second;
    const int buttonsFromRight = wide.width() - (text + 1)->first;
    const QImage wideTitle = wide.copy(text->first, 0, text->second - text->first + 1, wide.height());

    // The same title on the question's bar, between the same icon and buttons
    // (looked at until the window manager has drawn the bar).
    QImage shownTitle;
    int differing = -1;
    const bool whole = eventually(
        [&] {
            const QImage shown = titleBar(box);
            if (shown.height() != wide.height())
                return false;
            const std::vector<bool> columns = inkColumns(shown);
            int first = -1;
            int last = -1;
            for (int x = iconEnd + 1; x < shown.width() - buttonsFromRight; ++x)
                if (columns[x]) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            if (first < 0)
                return false;
            shownTitle = shown.copy(first, 0, last - first + 1, shown.height());
            if (shownTitle.size() != wideTitle.size())
                return false;
            differing = 0;
            for (int y = 0; y < wideTitle.height(); ++y)
                for (int x = 0; x < wideTitle.width(); ++x)
                    if (distance(wideTitle.pixelColor(x, y), shownTitle.pixelColor(x, y)) > 60)
                        ++differing;
            return differing == 0;
        },
        3000);
    EXPECT_TRUE(whole) << "the title bar shows " << shownTitle.width() << " of the title's "
                       << wideTitle.width() << " pixels (" << differing << " differing) at a width of "
                       << box->width();
    // The question's texts still fit inside it.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty() && label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                << label->text().toStdString();
        }
    }
    box->reject();
}

} // namespace
} // namespace sagwerk
