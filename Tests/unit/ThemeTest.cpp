/*
 * Tests the theme colours and the styled widgets of Components.h by rendering them to images and
 * sampling pixels at chosen points, with colours compared by near within a tolerance. The fixture
 * wipes user data and sets the light appearance before each test. Several tests switch to dark
 * partway through, to show that colours are resolved when painting and not fixed when a widget is
 * built. Beyond colours they check fonts, size hints, the geometry of rows in a Card, the clip
 * shape shapeAround gives a row, keyboard and accessibility behaviour, the symbol table against
 * the shipped SVG resources, and SlimScrollBar thumb geometry and dragging.
 */
#include "windows/theme/Components.h"

#include "stores/Appearance.h"
#include "support/TestEnvironment.h"
#include "support/WidgetImage.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using test::colourAt;
using test::near;
using test::renderWidget;
using Tone = Theme::Tone;

// An opaque grey with all three channels at the given fraction, from 0 (black) to 1 (white).
QColor grey(double white) {
    const auto level = static_cast<float>(white);
    return QColor::fromRgbF(level, level, level);
}

class ThemeTest : public ::testing::Test {
protected:
    // Each test starts from the same stored data and the light look, whatever an earlier test
    // switched to.
    void SetUp() override {
        test::wipeUserData();
        Appearance::setCurrent(AppAppearance::light);
    }
};

TEST_F(ThemeTest, GreysFollowTheAppliedAppearanceAndTheAccentDoesNot) {
    struct Case {
        Tone tone;
        double light, dark;
    };
    // Expected grey level of each tone in light and in dark; text, for example, goes from 0.05 to
    // 0.96 while card goes from 1.0 to 0.105.
    const Case greys[] = {
        {Tone::background, 0.985, 0.055}, {Tone::sidebar, 0.955, 0.085}, {Tone::card, 1.0, 0.105},
        {Tone::border, 0.90, 0.18},       {Tone::hover, 0.955, 0.14},    {Tone::text, 0.05, 0.96},
        {Tone::secondary, 0.45, 0.62},
    };
    // The accent is one fixed colour for both appearances.
    const QColor accent = QColor::fromRgbF(0.48f, 0.36f, 0.98f);
    for (auto [choice, dark] :
         {std::pair{AppAppearance::light, false}, std::pair{AppAppearance::dark, true}}) {
        Appearance::setCurrent(choice);
        EXPECT_EQ(Theme::isDark(), dark);
        for (const Case& c : greys) {
            SCOPED_TRACE(static_cast<int>(c.tone));
            EXPECT_PRED3(near, Theme::resolve(c.tone), grey(dark ? c.dark : c.light), 1);
            // A ThemeColor made from a tone must resolve to the same colour as Theme::resolve.
            EXPECT_EQ(ThemeColor(c.tone).resolve(), Theme::resolve(c.tone));
        }
        EXPECT_PRED3(near, Theme::accent(), accent, 1);
        QColor soft = accent;
        // The soft accent is the accent at 12 percent opacity.
        soft.setAlphaF(0.12f);
        EXPECT_PRED3(near, Theme::accentSoft(), soft, 1);
    }
}

TEST_F(ThemeTest, OnlyAClearlyDarkPaletteDrawsDark) {
    // Only the Window role is set, so the verdict rests on the window colour alone.
    const auto paletteOf = [](double window) {
        QPalette palette;
        palette.setColor(QPalette::Window, grey(window));
        return palette;
    };
    EXPECT_TRUE(Theme::isDark(paletteOf(0.1)));
    EXPECT_FALSE(Theme::isDark(paletteOf(0.9)));
    // Neither light nor dark: the light values.
    EXPECT_FALSE(Theme::isDark(paletteOf(0.5)));
}

TEST_F(ThemeTest, ASwitchOfAppearanceRecoloursAnOpenWidgetWithoutTouchingIt) {
    Card card;
    card.resize(120, 60);
    card.show();
    // The card's centre; the expected greys match the card row of the tone table, 1.0 light and
    // 0.105 dark.
    const QPointF inside(60, 30);
    EXPECT_PRED3(near, colourAt(renderWidget(card), inside), grey(1.0), 2);
    Appearance::setCurrent(AppAppearance::dark);
    EXPECT_PRED3(near, colourAt(renderWidget(card), inside), grey(0.105), 2);
}

TEST_F(ThemeTest, EverySymbolNameHasOneOfOurIconsAndEveryIconAName) {
    QStringList tabled;
    // Each symbol must round-trip through named, load as a valid SVG, and paint; the file names
    // collected here are then compared with the shipped resources.
    for (std::size_t i = 0; i < Symbol::names.size(); ++i) {
        const Symbol symbol = Symbol::at(i);
        SCOPED_TRACE(symbol.name().toStdString());
        tabled << symbol.name() + QStringLiteral(".svg");
        EXPECT_EQ(Symbol::named(symbol.name()), symbol);
        QSvgRenderer renderer(symbol.resourcePath());
        ASSERT_TRUE(renderer.isValid());

        // Drawn, and entirely in the colour asked for.
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        symbol.paint(painter, QRectF(0, 0, 32, 32), QColor(200, 40, 10));
        painter.end();
        // Only pixels above alpha 200 count as ink, since antialiased edges blend with the
        // transparent fill. More than 20 inked pixels out of 1024 rules out an empty drawing.
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200) {
                    ++inked;
                    EXPECT_PRED3(near, QColor(c.red(), c.green(), c.blue()), QColor(200, 40, 10), 3);
                }
            }
        EXPECT_GT(inked, 20);
    }
    // Sorting both lists makes the comparison ignore order, so an SVG with no name in the table,
    // or a name with no file, fails.
    QStringList shipped = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    shipped.sort();
    tabled.sort();
    EXPECT_EQ(shipped, tabled);
    EXPECT_EQ(Symbol::named(QStringLiteral("trashcan")), std::nullopt);
}

TEST_F(ThemeTest, SymbolIconsTakeTheirColourWhenPainted) {
    const QIcon icon = Symbol("plus").icon(Tone::text);
    // A 24 by 24 pixmap at ratio 2.0 is a 48 by 48 image, so (24, 24) is its centre.
    const auto centre = [&] { return icon.pixmap(QSize(24, 24), 2.0).toImage().pixelColor(24, 24); };
    EXPECT_PRED3(near, centre(), grey(0.05), 3);
    Appearance::setCurrent(AppAppearance::dark);
    // The same icon object now draws in the dark text grey, so its colour is taken at paint time.
    EXPECT_PRED3(near, centre(), grey(0.96), 3);
}

// Button backgrounds at rest and pressed, at ratio 1 and 2.
TEST_F(ThemeTest, ButtonStylesPaintTheirFillAndOutline) {
    // The pressed accent button is the accent at 80 percent opacity.
    QColor pressedAccent = Theme::accent();
    pressedAccent.setAlphaF(0.8f);
    struct Case {
        const char* name;
        QPushButton* (*make)(const QString&, std::optional<Symbol>, QWidget*);
        QColor rest, pressed;
        std::optional<QColor> outline;
    };
    const Case cases[] = {
        {"accent", &AccentButtonStyle::button, Theme::accent(), pressedAccent, std::nullopt},
        {"ghost", &GhostButtonStyle::button, Theme::card(), Theme::hover(), Theme::border()},
    };
    for (const Case& c : cases) {
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ratio));
            // The button has no parent, so the unique_ptr alone owns and deletes it.
            std::unique_ptr<QPushButton> button(c.make(QStringLiteral("Speichern"), std::nullopt, nullptr));
            button->resize(button->sizeHint());
            // Beside the label, inside the corner radius.
            const QPointF fill(5, button->height() / 2.0);
            EXPECT_PRED3(near, colourAt(renderWidget(*button, ratio), fill), c.rest, 3);
            button->setDown(true);
            EXPECT_PRED3(near, colourAt(renderWidget(*button, ratio), fill), c.pressed, 3);
            button->setDown(false);
            if (c.outline) {
                const QImage image = renderWidget(*button, ratio);
                // y = 0.5 is the top edge row. The alpha is dropped and the tolerance is wide
                // because the outline is antialiased.
                const QColor edge = colourAt(image, QPointF(button->width() / 2.0, 0.5));
                EXPECT_PRED3(near, QColor(edge.red(), edge.green(), edge.blue()), *c.outline, 40);
            }
        }
    }
}

TEST_F(ThemeTest, StyledButtonsStayKeyboardAndAccessibilityButtons) {
    std::unique_ptr<QPushButton> button(
        AccentButtonStyle::button(QStringLiteral("Kopieren"), Symbol("doc.on.doc"), nullptr));
    EXPECT_EQ(button->font().pixelSize(), 13);
    EXPECT_EQ(button->font().weight(), QFont::DemiBold);
    const QFontMetrics metrics(button->font());
    // Height is the taller of the font line and the icon, plus 16. Width is at least the text
    // advance plus 28 and 6.
    EXPECT_EQ(button->sizeHint().height(), std::max(metrics.height(), button->iconSize().height()) + 16);
    EXPECT_GE(button->sizeHint().width(), metrics.horizontalAdvance(button->text()) + 28 + 6);

    QSignalSpy clicked(button.get(), &QPushButton::clicked);
    button->show();
    // Space must still click the button once, so the styling keeps keyboard handling.
    QTest::keyClick(button.get(), Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Kopieren"));

    // The ghost button is built with the default symbol and parent.
    std::unique_ptr<QPushButton> ghost(GhostButtonStyle::button(QStringLiteral("Abbrechen")));
    EXPECT_EQ(ghost->font().weight(), QFont::Medium);
}

TEST_F(ThemeTest, IconButtonShowsItsTintAtRestAndTextOnHoverGreyUnderThePointer) {
    const QColor tint(30, 160, 60);
    IconButton button(Symbol("plus"), QStringLiteral("Hinzufügen"), tint);
    // The button sizes itself to 28 by 28.
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Hinzufügen"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Hinzufügen"));

    for (qreal ratio : {1.0, 2.0}) {
        QImage rest = renderWidget(button, ratio);
        // (4, 14) lies off the symbol, so it shows whether a background is drawn; (14, 14) is the
        // centre.
        EXPECT_EQ(colourAt(rest, QPointF(4, 14)).alpha(), 0); // no background
        EXPECT_PRED3(near, colourAt(rest, QPointF(14, 14)), tint, 3);

        // The enter event alone must switch the hover state, with no real pointer involved.
        QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
        QApplication::sendEvent(&button, &enter);
        ASSERT_TRUE(button.hovering());
        QImage hovered = renderWidget(button, ratio);
        EXPECT_PRED3(near, colourAt(hovered, QPointF(4, 14)), Theme::hover(), 2);
        EXPECT_PRED3(near, colourAt(hovered, QPointF(14, 14)), Theme::text(), 3);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_FALSE(button.hovering());
        // After the leave event the background disappears again.
        EXPECT_EQ(colourAt(renderWidget(button, ratio), QPointF(4, 14)).alpha(), 0);
    }
}

TEST_F(ThemeTest, FieldStyleKeepsALineEditWithPaddingAndACardBackground) {
    QLineEdit edit;
    field(&edit);
    edit.resize(200, edit.sizeHint().height());
    EXPECT_EQ(edit.font().pixelSize(), 14);
    // Margins of 9 top and bottom give the 18 added to the taller of the font line and 14.
    EXPECT_EQ(edit.textMargins(), QMargins(12, 9, 12, 9));
    EXPECT_EQ(edit.sizeHint().height(), std::max(QFontMetrics(edit.font()).height(), 14) + 18);
    // The switch comes after field() has styled the edit, so its card fill and border must follow
    // the new appearance.
    Appearance::setCurrent(AppAppearance::dark);
    const QImage image = renderWidget(edit, 2.0);
    EXPECT_PRED3(near, colourAt(image, QPointF(100, edit.height() / 2.0)), Theme::card(), 2);
    const QColor edge = colourAt(image, QPointF(100, 0.5));
    EXPECT_PRED3(near, QColor(edge.red(), edge.green(), edge.blue()), Theme::border(), 40);

    edit.show();
    // Typed keys still reach the text, so the styling keeps the line edit working.
    QTest::keyClicks(&edit, QStringLiteral("Hallo"));
    EXPECT_EQ(edit.text(), QStringLiteral("Hallo"));
}

TEST_F(ThemeTest, RowsInACardTouch) {
    Card card;
    auto* first = new QWidget;
    auto* second = new QWidget;
    first->setFixedHeight(20);
    second->setFixedHeight(30);
    card.addRow(first);
    card.addRow(second);
    card.resize(100, 50);
    card.show();
    QApplication::processEvents();
    // The rows stack with no gap: the first spans y 0 to 19 and the second starts at 20.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(second->geometry(), QRect(0, 20, 100, 30));

    // The outline stays over a row that fills itself.
    first->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    first->setPalette(red);
    // On the straight part of the edge, below the corner's curve.
    const QColor edge = colourAt(renderWidget(card, 2.0), QPointF(0.25, 17));
    EXPECT_FALSE(near(edge, QColor(Qt::red), 20));
}

TEST_F(ThemeTest, LogoMarkOfHeight18) {
    const QSizeF size = LogoMark::markSize(18);
    // Five capsules 3.6 wide (0.2 of 18) plus four gaps of 2.52 (0.14 of 18) give 18 + 10.08 =
    // 28.08.
    EXPECT_DOUBLE_EQ(size.width(), 28.08);
    EXPECT_DOUBLE_EQ(size.height(), 18);
    const auto capsules = LogoMark::capsules(18);
    // Capsule heights are 0.35, 0.65 and 1.0 of the mark height, rising to the middle and falling
    // back.
    const double heights[] = {6.3, 11.7, 18, 11.7, 6.3};
    for (std::size_t i = 0; i < capsules.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(capsules[i].width(), 3.6, 1e-9);
        EXPECT_NEAR(capsules[i].height(), heights[i], 1e-9);
        EXPECT_NEAR(capsules[i].center().y(), 9, 1e-9);
        if (i > 0) {
            EXPECT_NEAR(capsules[i].left() - capsules[i - 1].right(), 2.52, 1e-9);
        }
    }
    EXPECT_NEAR(capsules[4].right(), 28.08, 1e-9);

    LogoMark mark(18);
    const QImage image = renderWidget(mark, 2.0);
    // The middle capsule draws in the accent and the outer ones in the text colour.
    EXPECT_PRED3(near, colourAt(image, capsules[2].center()), Theme::accent(), 3);
    EXPECT_PRED3(near, colourAt(image, capsules[0].center()), Theme::text(), 3);
    // y = 1 lies above the first capsule, which spans 5.85 to 12.15, so it is transparent.
    EXPECT_EQ(colourAt(image, QPointF(capsules[0].center().x(), 1)).alpha(), 0);
}

TEST_F(ThemeTest, HeaderAndEmptyStateUseTheirFontsAndColours) {
    PageHeader header(QStringLiteral("Snippets"), QStringLiteral("Sag den Auslöser"),
                      AccentButtonStyle::button(QStringLiteral("Neues Snippet"), Symbol("plus")));
    EXPECT_EQ(header.title()->font().pixelSize(), 26);
    EXPECT_EQ(header.title()->font().weight(), QFont::Bold);
    EXPECT_EQ(header.subtitle()->font().pixelSize(), 13);
    // The subtitle colour is compared as a ThemeColor, so it follows the appearance rather than
    // holding a fixed value.
    EXPECT_EQ(header.subtitle()->colour(), ThemeColor(Tone::secondary));

    EmptyState empty(Symbol("waveform"), QStringLiteral("Noch nichts diktiert"),
                     QStringLiteral("Halte Alt rechts\nDein Text erscheint hier."));
    empty.resize(400, empty.sizeHint().height());
    empty.show();
    QApplication::processEvents();
    EXPECT_EQ(empty.title()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(empty.title()->font().pixelSize(), 15);
    // 48 above the 56 circle, then 10 to the title; the circle is centred.
    EXPECT_EQ(empty.title()->y(), 48 + 56 + 10);
    const QImage image = renderWidget(empty, 1.0);
    QColor soft = Theme::accentSoft();
    // The circle is centred at x 200 of the 400-wide widget with radius 28, so x 176 (24 from the
    // centre) is inside and x 170 (30 from the centre) is outside.
    EXPECT_PRED3(near, colourAt(image, QPointF(200 - 24, 48 + 28)), soft, 3);
    EXPECT_EQ(colourAt(image, QPointF(200 - 30, 48 + 28)).alpha(), 0);
}

TEST_F(ThemeTest, ARowFillInsideACardKeepsTheRoundedCorners) {
    Card card;
    auto* first = new QWidget;
    auto* middle = new QWidget;
    auto* last = new QWidget;
    for (QWidget* row : {first, middle, last}) {
        row->setFixedHeight(40);
        card.addRow(row);
    }
    card.resize(200, 120);
    card.show();
    QApplication::processEvents();
    struct Case {
        QWidget* row;
        QPointF point;
        bool inside;
    };
    // Only the card's outer corners are cut away: the first row loses its top corners, the last
    // row its bottom corners, and the middle row keeps all four, as do the rows' inner corners.
    const Case cases[]{
        {first, QPointF(1, 1), false}, {first, QPointF(199, 1), false}, {first, QPointF(100, 20), true},
        {first, QPointF(1, 39), true}, {middle, QPointF(1, 1), true},   {middle, QPointF(199, 39), true},
        {last, QPointF(1, 39), false}, {last, QPointF(199, 39), false}, {last, QPointF(1, 1), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Card::shapeAround(c.row).contains(c.point), c.inside)
            << "row at y " << c.row->y() << ", point " << c.point.x() << "," << c.point.y();

    QWidget loose;
    loose.resize(50, 20);
    // A widget outside any card gets a shape with no rounding, so even its corner pixel is inside.
    EXPECT_TRUE(Card::shapeAround(&loose).contains(QPointF(0.5, 0.5)));
}

TEST_F(ThemeTest, SlimScrollBarThumbFollowsTheRangeAndDrags) {
    QWidget host;
    auto* bar = new SlimScrollBar(&host);
    bar->setRange(0, 300);
    bar->setPageStep(100);
    bar->resize(SlimScrollBar::breadth, 204);
    host.resize(20, 204);
    host.show();
    QApplication::processEvents();

    // A quarter of the content is visible: the thumb is a quarter of the track.
    QRect thumb = bar->thumbRect();
    // Page 100 over range 0 to 300 shows 100 of 400, so the thumb is a quarter of the 200-pixel
    // track from y 2 to 201, which is 50.
    EXPECT_EQ(thumb.width(), SlimScrollBar::thumbBreadth);
    EXPECT_EQ(thumb.height(), 50);
    EXPECT_EQ(thumb.top(), 2);
    bar->setValue(300);
    // At the maximum the thumb spans 152 to 201, the track's last pixel.
    EXPECT_EQ(bar->thumbRect().bottom(), 201);

    // Dragging the thumb to the top scrolls back to the start.
    thumb = bar->thumbRect();
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    // Dragging 300 pixels up overshoots the track, and the value stops at 0.
    QTest::mouseMove(bar, QPoint(thumb.center().x(), thumb.center().y() - 300));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(thumb.center().x(), 0));
    EXPECT_EQ(bar->value(), 0);
    // A click on the track below the thumb pages down.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 190));
    EXPECT_EQ(bar->value(), 100);

    // Drawn in the secondary grey on nothing, in either appearance.
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::setCurrent(look);
        const QImage image = renderWidget(*bar, 2.0);
        const QRect now = bar->thumbRect();
        const QColor drawn = colourAt(image, now.center());
        EXPECT_PRED3(near, QColor(drawn.red(), drawn.green(), drawn.blue()), Theme::secondary(), 6);
        EXPECT_GT(drawn.alpha(), 80);
        // A point beside the thumb and one below it stay transparent, so no track is drawn.
        EXPECT_EQ(colourAt(image, QPointF(0.5, now.center().y())).alpha(), 0);
        EXPECT_EQ(colourAt(image, QPointF(5, now.bottom() + 10)).alpha(), 0);
    }

    // Nothing to scroll: nothing drawn.
    bar->setRange(0, 0);
    // With nothing to scroll, the thumb rectangle is empty.
    EXPECT_TRUE(bar->thumbRect().isEmpty());
}

} // namespace
} // namespace sagwerk
