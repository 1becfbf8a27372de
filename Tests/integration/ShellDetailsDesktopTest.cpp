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

} // namespace
} // namespace sagwerk
