// The pages of the main window laid out at its first and at its smallest
// size, with data that makes them wide: nothing may reach past the page's
// right padding, the statistics tiles share their row, and long words wrap
// or end in an ellipsis instead of being cut.

#include "fakes/FakePlatform.h"
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "windows/MainView.h"
#include "windows/PageSkeleton.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/SnippetsPage.h"
#include "windows/theme/ElidingLabel.h"
#include "windows/theme/IconButton.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace sagwerk {
namespace {

// The right edge check subtracts this from the viewport width, so a viewport 800 wide gives a
// limit of 764; the tile test also takes it off the left side, giving a span of 800 - 72 = 728.
constexpr int pagePadding = 36;
// Saved as a snippet trigger in SetUp and later found again by exact label text, so the two uses
// must stay the same string.
const QString longTrigger = QStringLiteral("Datenschutzgrundverordnung");
// One unbroken word, saved both as a dictionary term and as the target of a replacement, which is
// why the dictionary test expects to find it in exactly two rows.
const QString longWord =
    QStringLiteral("Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft");

// Keeps the widget's size and maps only its origin, so the result is in `ancestor`'s coordinates;
// `ancestor` has to be a real ancestor for `QWidget::mapTo`.
QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Whether `widget` and all its parents up to `root` are shown.
bool shownIn(const QWidget* widget, const QWidget* root) {
    // `root` itself is never tested, so a hidden content widget does not hide its children here;
    // reaching a null parent before `root` also ends the walk with true.
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        if (w->isHidden())
            return false;
    return true;
}

// One parameter row; `name` becomes the test name's suffix in every instantiation and is also what
// `PrintTo` shows.
struct LayoutCase {
    const char* name;
    Page page;
    QSize window;
    // When true, SetUp saves the normal data first and then overwrites the file, so the page is
    // shown with the store in its broken state.
    bool brokenConfig = false;
};

// Found by gtest through argument-dependent lookup, so failure messages name the case instead of
// dumping the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class PageLayoutDesktopTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Order matters: fakes are installed and user data wiped before the shared stores are filled,
    // so each case starts from the same data whatever ran before.
    void SetUp() override {
        fakes = &test::FakePlatform::install();
        test::wipeUserData();
        // The permission warning on the history page, the hints on all.
        fakes->permissions.accessibility = false;
        // One ordinary entry and one failed entry with an error and a recording, so the history
        // page shows both kinds of row.
        auto& history = HistoryStore::shared();
        history.clear();
        history.add(QStringLiteral("Ein ganz gewöhnlicher Satz, wie man ihn jeden Tag diktiert."),
                    std::nullopt, std::nullopt, std::nullopt);
        // The recording is written to disk so the failed entry refers to a file that exists.
        const QString recording = QDir::tempPath() + QStringLiteral("/layout-diktat.wav");
        test::writeFile(recording, test::makeWav(0.5));
        history.add(QString(), std::nullopt, QStringLiteral("Der Sprachserver antwortet nicht."), recording);
        auto& stats = StatsStore::shared();
        stats.reset();
        // Forty identical records with a long sentence and a long program name give the statistics
        // page wide texts and large counts.
        for (int i = 0; i < 40; ++i)
            stats.record(
                QStringLiteral("Heute diktiere ich einen längeren Absatz über die Datenschutzgrundverordnung "
                               "und ihre Folgen für kleine Unternehmen in Deutschland"),
                2.5, QStringLiteral("Ein Textprogramm mit langem Namen"), QDateTime::currentDateTime());
        // Reloading before `update` makes the edit start from the wiped file rather than from
        // whatever an earlier case left in the shared store.
        ConfigStore::shared().reload();
        ConfigStore::shared().update([](Config& config) {
            config.dictionary = {longWord, QStringLiteral("Kubernetes")};
            config.replacements = {{QStringLiteral("dampfer"), longWord}};
            config.snippets = {{longTrigger, QStringLiteral("Die DSGVO gilt seit dem 25. Mai 2018.")},
                               {QStringLiteral("meine Mail"), QStringLiteral("name@example.org")}};
            config.llm.enabled = true;
        });
        if (GetParam().brokenConfig) {
            // Incomplete JSON; the reload that follows makes the store pick up the broken file.
            test::writeFile(Config::url(), "{ \"language\": ");
            ConfigStore::shared().reload();
        }
    }

    // The view goes first, while the stores it shows still exist; the broken file is reset only
    // when the store reports a reason, so the next case can read its config again.
    void TearDown() override {
        view.reset();
        if (ConfigStore::shared().brokenReason())
            ConfigStore::shared().resetBrokenFile();
        StatsStore::shared().reset();
        HistoryStore::shared().clear();
    }

    // The size is set before the page and the show, and the short wait after exposure lets the
    // layouts settle; the result is null when the current page is not a `PageSkeleton`, which
    // every caller asserts.
    PageSkeleton* showPage() {
        view = std::make_unique<MainView>();
        view->resize(GetParam().window);
        view->setPage(GetParam().page);
        view->show();
        // `EXPECT` instead of `ASSERT`, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(100);
        return qobject_cast<PageSkeleton*>(view->currentPage());
    }

    test::FakePlatform* fakes = nullptr;
    // Owned by the fixture and reset in TearDown; each test creates it through `showPage`.
    std::unique_ptr<MainView> view;
};

TEST_P(PageLayoutDesktopTest, NothingReachesPastTheRightPaddingOrIsCutBelow) {
    PageSkeleton* page = showPage();
    ASSERT_TRUE(page);
    // A minimum size larger than the requested one would grow the window, and the "smallest" cases
    // would then measure a bigger window.
    ASSERT_EQ(view->size(), GetParam().window);
    QWidget* viewport = page->viewport();
    // Content wider than the viewport would mean a horizontal scroll bar instead of a layout that
    // fits.
    EXPECT_LE(page->content()->width(), viewport->width());
    const int limit = viewport->width() - pagePadding;
    int checked = 0;
    // `findChildren` is recursive, so every descendant of the content is checked, not only its
    // direct children.
    for (QWidget* widget : page->content()->findChildren<QWidget*>()) {
        // Hidden or zero-sized widgets take no space on screen, so they neither fail the check nor
        // count toward `checked`.
        if (!shownIn(widget, page->content()) || widget->width() == 0 || widget->height() == 0)
            continue;
        const QRect rect = rectIn(widget, viewport);
        // The message carries class, object name, accessible name and label text, so the offending
        // widget can be found from the log alone.
        EXPECT_LE(rect.x() + rect.width(), limit)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " "
            << widget->accessibleName().toStdString()
            << (qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text().toStdString() : "");
        // A wrapping text gets the height of all its lines.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->hasHeightForWidth()) {
            // A wrapping label shorter than its height for its own width would cut off its last
            // lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
        ++checked;
    }
    // Guards against a page that laid out almost nothing and so passed the loop without checking
    // anything.
    EXPECT_GT(checked, 10);
}

// 980×660 is the first size and 860×560 the smallest; the names contain only letters, as gtest's
// parameter names require.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageLayoutDesktopTest,
    ::testing::Values(LayoutCase{"historyAtFirstSize", Page::home, {980, 660}},
                      LayoutCase{"historyAtSmallest", Page::home, {860, 560}},
                      LayoutCase{"statsAtFirstSize", Page::stats, {980, 660}},
                      LayoutCase{"statsAtSmallest", Page::stats, {860, 560}},
                      LayoutCase{"dictionaryAtSmallest", Page::dictionary, {860, 560}},
                      LayoutCase{"dictionaryBrokenConfigAtSmallest", Page::dictionary, {860, 560}, true},
                      LayoutCase{"snippetsAtSmallest", Page::snippets, {860, 560}},
                      LayoutCase{"settingsAtFirstSize", Page::settings, {980, 660}},
                      LayoutCase{"settingsAtSmallest", Page::settings, {860, 560}},
                      LayoutCase{"settingsBrokenConfigAtSmallest", Page::settings, {860, 560}, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Inherits the whole fixture, so the forty statistics records from SetUp are in place.
class StatsTiles : public PageLayoutDesktopTest {};

TEST_P(StatsTiles, ShareTheirRowEqually) {
    PageSkeleton* page = showPage();
    ASSERT_TRUE(page);
    std::vector<QWidget*> tiles;
    for (QWidget* widget : page->content()->findChildren<QWidget*>(QStringLiteral("statsTile")))
        tiles.push_back(widget);
    // Exactly four tiles named "statsTile"; a tile added or lost fails here before the geometry
    // checks.
    ASSERT_EQ(tiles.size(), 4u);
    // `findChildren` does not return widgets in layout order, so the tiles are sorted by their x
    // position.
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    // One pixel of slack for rounding: with a span of 728 and three 14-pixel gaps, 686 pixels
    // share out as tiles of 171 or 172.
    for (QWidget* tile : tiles)
        EXPECT_LE(std::abs(tile->width() - tiles[0]->width()), 1)
            << tile->width() << " vs " << tiles[0]->width();
    // Each tile starts exactly 14 pixels after the previous one ends.
    for (std::size_t i = 1; i < tiles.size(); ++i)
        EXPECT_EQ(tiles[i]->x() - (tiles[i - 1]->x() + tiles[i - 1]->width()), 14);
    // Together they span the content, padding to padding.
    EXPECT_EQ(tiles.back()->x() + tiles.back()->width() - tiles.front()->x(),
              page->viewport()->width() - 2 * pagePadding);
}

// The wide 1400×800 case checks that the tiles still fill the row when there is spare room.
INSTANTIATE_TEST_SUITE_P(Pages, StatsTiles,
                         ::testing::Values(LayoutCase{"firstSize", Page::stats, {980, 660}},
                                           LayoutCase{"smallest", Page::stats, {860, 560}},
                                           LayoutCase{"wide", Page::stats, {1400, 800}}),
                         [](const auto& param) { return std::string(param.param.name); });

class LongTrigger : public PageLayoutDesktopTest {};

TEST_P(LongTrigger, WrapsInsideItsCapsule) {
    PageSkeleton* page = showPage();
    auto* snippets = qobject_cast<SnippetsPage*>(page);
    ASSERT_TRUE(snippets);
    QLabel* trigger = nullptr;
    SnippetRow* row = nullptr;
    // The search does not stop at the first match, so if several labels carry the trigger text,
    // the last one found is checked.
    for (SnippetRow* r : snippets->rows())
        for (QLabel* label : r->findChildren<QLabel*>())
            if (label->text() == longTrigger) {
                trigger = label;
                row = r;
            }
    ASSERT_TRUE(trigger);
    // Within the trigger column, broken inside the word where it must be, and
    // tall enough for every line.
    EXPECT_LE(rectIn(trigger, row).right(), 16 + SnippetRow::triggerColumn - 10);
    // Lays out the trigger text at the label's own width and font; since the trigger is a single
    // word, two or more lines mean it was broken inside the word.
    QTextLayout layout(longTrigger, trigger->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(trigger->width());
        ++lines;
    }
    layout.endLayout();
    EXPECT_GE(lines, 2);
    // The label has to be at least as tall as all of those lines together, or the end of the word
    // would be cut off.
    EXPECT_GE(trigger->height(), lines * QFontMetrics(trigger->font()).lineSpacing());
    // The capsule around it grows with it.
    EXPECT_TRUE(rectIn(trigger->parentWidget(), row).contains(rectIn(trigger, row)));
}

INSTANTIATE_TEST_SUITE_P(Pages, LongTrigger,
                         ::testing::Values(LayoutCase{"firstSize", Page::snippets, {980, 660}},
                                           LayoutCase{"smallest", Page::snippets, {860, 560}}),
                         [](const auto& param) { return std::string(param.param.name); });

class LongWord : public PageLayoutDesktopTest {};

TEST_P(LongWord, EndsInAnEllipsisInTheDictionary) {
    PageSkeleton* page = showPage();
    auto* dictionary = qobject_cast<DictionaryPage*>(page);
    ASSERT_TRUE(dictionary);
    int found = 0;
    // Hidden rows are skipped below, so only rows actually on the page count toward `found`.
    for (DictRow* row : dictionary->findChildren<DictRow*>()) {
        if (!row->isVisible() || row->item().word != longWord)
            continue;
        ++found;
        auto* word = row->findChild<ElidingLabel*>(QStringLiteral("dictionaryWord"));
        ASSERT_TRUE(word);
        // U+2026 is the single ellipsis character, so the shown text must end in it rather than
        // being cut off mid-glyph.
        EXPECT_TRUE(word->shownText().endsWith(QChar(0x2026))) << word->shownText().toStdString();
        // The elided text must fit the label's width in the label's own font.
        EXPECT_LE(word->fontMetrics().horizontalAdvance(word->shownText()), word->width());
        // The word must end left of the row's edit button, so the two never overlap.
        EXPECT_LE(rectIn(word, row).right(), rectIn(row->editButton(), row).left());
        // The whole word stays the label's text, for the accessibility bus.
        EXPECT_EQ(word->text(), longWord);
    }
    // The term and the correction to it.
    EXPECT_EQ(found, 2);
}

INSTANTIATE_TEST_SUITE_P(Pages, LongWord,
                         ::testing::Values(LayoutCase{"firstSize", Page::dictionary, {980, 660}},
                                           LayoutCase{"smallest", Page::dictionary, {860, 560}}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace sagwerk
