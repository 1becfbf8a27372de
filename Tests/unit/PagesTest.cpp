/*
 * Widget-level tests for the statistics, dictionary and snippets pages, each driven by a store
 * opened on prepared data. StatsPageTest fixes the page's clock and seeds three days of counts,
 * words and phrases, and apps in one case; the tests check which sections are built, the reset
 * question, the week chart's hover caption and its bar geometry. DictionaryPageTest and its
 * SnippetsPageTest subclass write terms, replacements or snippets through ConfigStore::update.
 * They then check empty states, row order, dividers, lazy row creation and the editors. The
 * helpers collect visible children and send synthetic mouse moves.
 */
#include "windows/controls/ToggleSwitch.h"
#include "windows/pages/DictEditor.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/SnippetsPage.h"
#include "windows/pages/StatsGlyph.h"
#include "windows/pages/StatsPage.h"
#include "windows/pages/WeekChart.h"

#include "stores/ConfigStore.h"
#include "support/StatsFixture.h"
#include "support/TestEnvironment.h"
#include "windows/theme/Components.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sagwerk {
namespace {

using test::StatsFixture;

// Collects children at any depth that would be visible once root is shown; isVisibleTo lets this
// work on pages that were never shown.
template <typename T> std::vector<T*> visible(QWidget* root) {
    std::vector<T*> found;
    for (T* child : root->findChildren<T*>())
        if (child->isVisibleTo(root))
            found.push_back(child);
    return found;
}

QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : visible<QLabel>(root))
        texts.append(label->text());
    return texts;
}

// Sends a button-less mouse move straight to the widget, with the global position mapped from the
// local point, so hover handling runs without a real pointer.
void hoverAt(QWidget* widget, QPoint point) {
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

class StatsPageTest : public ::testing::Test {
protected:
    // This instant is on the last of the three sample days, so all of them fall in the chart's
    // current week.
    const QDateTime now = StatsFixture::berlin(2025, 3, 5, 12);
    // The lambda captures this, so a page using it must not outlive the fixture.
    StatsPage::Clock clock() const {
        return [this] { return now; };
    }
    // The first day values sum to 300 + 300 + 100 = 700, which is the allTime word count the reset
    // tests compare against. Apps stay empty here, so the apps section stays hidden.
    StatsStore::Storage sample() const {
        StatsStore::Storage storage;
        storage.days["2025-03-03"] = StatsFixture::day(300, 3, 300, 120);
        storage.days["2025-03-04"] = StatsFixture::day(300, 2, 0, 0);
        storage.days["2025-03-05"] = StatsFixture::day(100, 1, 0, 0);
        storage.words = {{"kubernetes", 9}, {"berlin", 3}};
        storage.phrases = {{"guten morgen", 4}};
        return storage;
    }
    StatsFixture fixture;
};

// Empty storage yields only the empty card: no reset button, and no week chart object at all.
TEST_F(StatsPageTest, FreshStatisticsShowOnlyTheEmptyCard) {
    StatsPage page(fixture.open({}), nullptr, clock());
    page.resize(900, 700);
    EXPECT_FALSE(page.resetButton()->isVisibleTo(&page));
    const QStringList texts = labelTexts(&page);
    EXPECT_TRUE(texts.contains("Noch keine Zahlen"));
    EXPECT_FALSE(texts.contains("Wörter diese Woche"));
    EXPECT_EQ(page.weekChart(), nullptr);
}

TEST_F(StatsPageTest, SectionsFollowTheData) {
    StatsStore::Storage storage = sample();
    StatsPage withoutApps(fixture.open(storage), nullptr, clock());
    QStringList texts = labelTexts(&withoutApps);
    EXPECT_TRUE(withoutApps.resetButton()->isVisibleTo(&withoutApps));
    EXPECT_TRUE(texts.contains("Wörter diese Woche"));
    EXPECT_TRUE(texts.contains("DIESE WOCHE"));
    EXPECT_FALSE(texts.contains("WO DU DIKTIERST"));

    // A second page is built on the changed storage rather than updating the first one.
    storage.apps = {{"Kate", 120}};
    StatsPage withApps(fixture.open(storage), nullptr, clock());
    EXPECT_TRUE(labelTexts(&withApps).contains("WO DU DIKTIERST"));
}

TEST_F(StatsPageTest, ResetAsksFirst) {
    StatsStore& store = fixture.open(sample());
    StatsPage page(store, nullptr, clock());
    page.show();

    // askReset returns the box without blocking, so the test clicks its buttons itself.
    QMessageBox* box = page.askReset();
    EXPECT_EQ(box->text(), "Statistik zurücksetzen?");
    EXPECT_EQ(box->informativeText(),
              "Alle Zahlen, Wörter und Wendungen werden gelöscht. Der Verlauf bleibt erhalten.");
    QAbstractButton* cancel = nullptr;
    QAbstractButton* reset = nullptr;
    // The role picks the reset button; any other button is taken as cancel.
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            reset = button;
        else
            cancel = button;
    }
    ASSERT_TRUE(reset && cancel);
    EXPECT_EQ(reset->text(), "Zurücksetzen");
    cancel->click();
    EXPECT_EQ(store.allTime().words, 700);

    box = page.askReset();
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    EXPECT_EQ(store.allTime().words, 0);
    EXPECT_TRUE(labelTexts(&page).contains("Noch keine Zahlen"));
    EXPECT_FALSE(page.resetButton()->isVisibleTo(&page));

    // Reads the stats file back to check that the reset reached disk as well as memory.
    QFile file(fixture.statsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    for (const char* table : {"days", "words", "phrases", "apps"})
        EXPECT_TRUE(json[table].empty()) << table;
    // Emptied for good: the history is not replayed into it again.
    EXPECT_EQ(json["seededFromHistory"], true);
}

// The question comes up on the page's own button; a key pressed at once,
// or Space twice, must not wipe the statistics: "Abbrechen" has the focus
// and is the default.
TEST_F(StatsPageTest, KeysOnTheResetQuestionNeverWipe) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
    };
    const Case cases[] = {
        {"Return", {Qt::Key_Return}},
        {"Enter", {Qt::Key_Enter}},
        {"Space twice", {Qt::Key_Space, Qt::Key_Space}},
        {"Escape", {Qt::Key_Escape}},
    };
    StatsStore& store = fixture.open(sample());
    // The page sits in a real window that must be active, so key clicks reach the box's focus
    // widget.
    QWidget window;
    StatsPage page(store, &window, clock());
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(page.resetButton(), Qt::LeftButton);
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        // Focus may reach the box only after events are processed, so this waits until the focused
        // widget belongs to the box's window.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == box; }));
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(box->buttonRole(qobject_cast<QAbstractButton*>(focus)), QMessageBox::RejectRole);
        EXPECT_EQ(box->defaultButton(), focus);
        // QPointer becomes null once the box is deleted. Keys stop when it closes, so a second
        // Space is never sent into the page.
        QPointer<QMessageBox> closing(box);
        for (Qt::Key key : c.keys)
            if (closing && closing->isVisible())
                QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !closing; }));
        EXPECT_EQ(store.allTime().words, 700);
    }
}

TEST_F(StatsPageTest, ChartCaptionFollowsThePointerAcrossNeighbours) {
    StatsPage page(fixture.open(sample()), nullptr, clock());
    page.resize(900, 900);
    page.show();
    WeekChart* chart = page.weekChart();
    ASSERT_NE(chart, nullptr);
    const QString strongest = "Stärkster Tag: Montag, 3. März mit 300 Wörtern";
    // With nothing hovered, the caption names the strongest day.
    EXPECT_EQ(chart->caption(), strongest);

    const int y = chart->height() - 30;
    hoverAt(chart, QPoint(chart->columnRect(1).center().x(), y));
    EXPECT_EQ(chart->caption(), "Dienstag, 4. März: 300 Wörter");
    // Through the gap onto the neighbour: never back to the strongest day.
    const int gap = chart->columnRect(1).right();
    // Sweeps pixel by pixel from column 1's centre to column 2's, across the space between them,
    // where the caption must still name a hovered day.
    for (int x = chart->columnRect(1).center().x(); x <= chart->columnRect(2).center().x(); ++x) {
        hoverAt(chart, QPoint(x, y));
        ASSERT_NE(chart->caption(), strongest) << x << " (gap at " << gap << ")";
    }
    EXPECT_EQ(chart->hovered(), 2);
    EXPECT_EQ(chart->caption(), "Mittwoch, 5. März: 100 Wörter");
    EXPECT_DOUBLE_EQ(chart->model().opacity(0, chart->hovered()), 0.45);

    // A Leave event clears the hover and restores the strongest-day caption.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart, &leave);
    EXPECT_EQ(chart->hovered(), std::nullopt);
    EXPECT_EQ(chart->caption(), strongest);
}

TEST_F(StatsPageTest, BarsStayInTheirColumns) {
    StatsPage page(fixture.open(sample()), nullptr, clock());
    page.resize(900, 900);
    page.show();
    WeekChart* chart = page.weekChart();
    // The +1 allows for QRect::right(), which is left + width − 1, being compared against a
    // QRectF's true right edge.
    for (int i = 0; i < 7; ++i) {
        const QRectF bar = chart->barRect(i);
        EXPECT_LE(bar.width(), 36);
        EXPECT_GE(bar.left(), chart->columnRect(i).left()) << i;
        EXPECT_LE(bar.right(), chart->columnRect(i).right() + 1) << i;
    }
    // Heights scale with words: 300 gives 120 and 100 gives 40. Column 3 has no data and gets
    // height 0.
    EXPECT_DOUBLE_EQ(chart->barRect(0).height(), 120);
    EXPECT_DOUBLE_EQ(chart->barRect(2).height(), 40);
    EXPECT_DOUBLE_EQ(chart->barRect(3).height(), 0);
}

TEST(StatsShapesTest, TopRoundedBarRoundsOnlyTheTop) {
    const QRectF rect(10, 10, 20, 50);
    const QPainterPath bar = TopRoundedBar::path(rect, 4);
    EXPECT_EQ(bar.boundingRect(), rect);
    // The points lie 0.3 inside each corner of the 20x50 rect: radius 4 cuts the top corners, and
    // the bottom corners stay square.
    EXPECT_FALSE(bar.contains(QPointF(10.3, 10.3))); // top-left corner cut
    EXPECT_FALSE(bar.contains(QPointF(29.7, 10.3))); // top-right corner cut
    EXPECT_TRUE(bar.contains(QPointF(10.3, 59.7)));  // bottom corners square
    EXPECT_TRUE(bar.contains(QPointF(29.7, 59.7)));
    // A bar lower than the radius is rounded by its height only.
    EXPECT_EQ(TopRoundedBar::path(QRectF(0, 0, 20, 2), 4).boundingRect(), QRectF(0, 0, 20, 2));

    const QPainterPath glyph = StatsGlyph::path(QRectF(0, 0, 10, 20));
    // The glyph in a 10x20 box spans x 2 to 8 and y 3 to 20.
    EXPECT_EQ(glyph.boundingRect(), QRectF(2, 3, 6, 17));
}

// WipedUserData is a base class, so it is constructed before the store member.
class DictionaryPageTest : public ::testing::Test, private test::WipedUserData {
protected:
    // Both lists are replaced in one update; replacements defaults to none, so a call with terms
    // only also clears them.
    void configure(const QStringList& terms, const std::map<QString, QString>& replacements = {}) {
        store.update([&](Config& config) {
            config.dictionary = terms;
            config.replacements = replacements;
        });
    }
    ConfigStore store;
};

TEST_F(DictionaryPageTest, EmptyAndNoMatchStates) {
    DictionaryPage page(store);
    EXPECT_TRUE(page.emptyState()->isVisibleTo(&page));
    EXPECT_EQ(page.emptyState()->title()->text(), "Noch keine Wörter");
    // Any search text switches the title from the no-words text to the no-match text.
    page.searchField()->setText("x");
    EXPECT_EQ(page.emptyState()->title()->text(), "Keine Treffer");
    EXPECT_EQ(page.emptyState()->message()->text(), "Zu deiner Suche wurde nichts gefunden.");

    // The open page reacts to the store update without being rebuilt; the KUBE search finds
    // Kubernetes despite the different case.
    configure({"Kubernetes"});
    EXPECT_TRUE(page.emptyState()->isVisibleTo(&page));
    page.searchField()->setText("KUBE");
    EXPECT_FALSE(page.emptyState()->isVisibleTo(&page));
    EXPECT_TRUE(page.list()->isVisibleTo(&page));
}

TEST_F(DictionaryPageTest, RowsWithDividersBetweenOnly) {
    configure({"a", "b"}, {{"y", "Y"}, {"z", "Z"}});
    DictionaryPage page(store);
    page.resize(900, 700);
    page.show();
    DictList* list = page.list();
    const int row = list->rowHeight();
    // Four rows with a divider only between neighbours give 4 × row + 3, so each divider is one
    // pixel high.
    EXPECT_EQ(list->height(), 4 * row + 3);
    QStringList ids;
    for (DictRow* shown : list->rows()) {
        ids.append(shown->item().id());
        EXPECT_EQ(shown->height(), row);
    }
    // ids carry r: for replacements and w: for words. In the default sort, replacements come first
    // and each group runs in reverse order.
    EXPECT_EQ(ids, (QStringList{"r:z", "r:y", "w:b", "w:a"}));

    page.setSort(DictionarySort::oldest);
    EXPECT_EQ(list->rows().front()->item().id(), "w:a");
    // The buttons show under the pointer only, and keep their place.
    DictRow* first = list->rows().front();
    const QRect place = first->editButton()->geometry();
    EXPECT_FALSE(first->buttonsShown());
    // A synthetic enter event stands in for the pointer arriving on the row.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(first, &enter);
    EXPECT_TRUE(first->buttonsShown());
    EXPECT_EQ(first->editButton()->geometry(), place);

    // Under the oldest sort the first row is a; deleting it leaves 3 rows and 2 dividers.
    first->deleteButton()->click();
    EXPECT_EQ(store.config().dictionary, (QStringList{"b"}));
    EXPECT_EQ(list->height(), 3 * row + 2);
}

TEST_F(DictionaryPageTest, ThousandsOfRowsOnlyMakeTheVisibleOnes) {
    QStringList terms;
    for (int i = 0; i < 3000; ++i)
        terms.append(QStringLiteral("Wort%1").arg(i));
    configure(terms);
    DictionaryPage page(store);
    page.resize(900, 700);
    page.show();
    // Only about the visible rows get widgets, yet rowAt still returns one for a far index. With
    // newest first among 3000 terms, index 2000 is Wort999.
    EXPECT_LT(page.list()->rows().size(), 40u);
    DictRow* far = page.list()->rowAt(2000);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->item().word, "Wort999"); // newest first
}

TEST_F(DictionaryPageTest, EditorSaveButtonFollowsCanSave) {
    DictionaryPage page(store);
    page.show();
    page.addButton()->click();
    DictEditor* editor = page.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    // Save stays disabled until a word is typed, and again while the wrong-spelling field that the
    // correction switch reveals is empty.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->saveButton()->text(), "Hinzufügen");
    EXPECT_FALSE(editor->wrongField()->isVisibleTo(editor));
    editor->wordField()->setText("Kubernetes");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->correctSwitch()->click();
    EXPECT_TRUE(editor->wrongField()->isVisibleTo(editor));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->wrongField()->setText("Kuber Netes");
    editor->saveButton()->click();
    // Saving with the switch on stores wrong spelling → word in replacements.
    EXPECT_EQ(store.config().replacements, (std::map<QString, QString>{{"Kuber Netes", "Kubernetes"}}));
    EXPECT_EQ(page.list()->items().size(), 2u);
}

// Reuses the store and WipedUserData setup of the dictionary tests.
class SnippetsPageTest : public DictionaryPageTest {};

TEST_F(SnippetsPageTest, RowsCutLongTextsAndDivideOnlyBetween) {
    SnippetsPage empty(store);
    EXPECT_TRUE(empty.emptyState()->isVisibleTo(&empty));
    EXPECT_EQ(empty.emptyState()->title()->text(), "Noch keine Snippets");

    store.update([](Config& config) {
        config.snippets = {{"Gruß", "eins\nzwei\ndrei\nvier\nfünf"}, {"apfel", "A"}, {"Zebra", "Z"}};
    });
    SnippetsPage page(store);
    page.resize(900, 700);
    page.show();
    // Processes pending events so the rows are laid out before their sizes are read.
    QApplication::processEvents();
    EXPECT_FALSE(page.emptyState()->isVisibleTo(&page));
    const auto rows = page.rows();
    ASSERT_EQ(rows.size(), 3u);
    // Triggers sort regardless of case (apfel, Gruß, Zebra). A text is cut after three lines with
    // an ellipsis.
    EXPECT_EQ(rows[0]->item().trigger, "apfel");
    EXPECT_EQ(rows[1]->item().trigger, "Gruß");
    EXPECT_EQ(rows[1]->shownText(), "eins\nzwei\ndrei…");
    EXPECT_EQ(rows[0]->shownText(), "A");
    // Two dividers for three rows.
    int dividers = 0;
    QWidget* list = rows[0]->parentWidget();
    // Dividers are counted as direct children of the row list that are one pixel high.
    for (QWidget* child : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        dividers += child->height() == 1 ? 1 : 0;
    EXPECT_EQ(dividers, 2);

    page.openEditor(rows[1]->item());
    SnippetEditor* editor = page.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textField()->toPlainText(), "eins\nzwei\ndrei\nvier\nfünf");
    EXPECT_EQ(editor->textField()->height() <= 140, true);
    // The trigger is trimmed before saving, and saving under a new trigger removes the old entry
    // instead of adding a second one.
    editor->triggerField()->setText("  Grüße ");
    editor->saveButton()->click();
    EXPECT_EQ(store.config().snippets.count("Grüße"), 1u);
    EXPECT_EQ(store.config().snippets.count("Gruß"), 0u);
}

} // namespace
} // namespace sagwerk
