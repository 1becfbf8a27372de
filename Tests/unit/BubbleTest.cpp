/*
 * Tests ResultBubble in two ways. The first is its static origin function, checked against
 * hand-traced positions. The second is the shown widget, reached through BubbleView's parts.
 * BubbleTest installs a FakePlatform after wiping user data; the tests read its clipboard and
 * advance its scheduler to drive copying and the hide timer. wave() gives a 142 by 32 rectangle
 * centred horizontally on the primary screen's available area, with its bottom 10 px above the
 * area's bottom, and each show places the bubble against it.
 */
#include "windows/panels/BubbleView.h"
#include "windows/panels/ResultBubble.h"

#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "support/WidgetImage.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace sagwerk {
namespace {

using Dock = DongleDock;

TEST(BubblePlacementTest, BesideTheWaveByDockAndKeptInsideTheArea) {
    const QRectF area(0, 0, 1280, 770);
    const QSizeF size(300, 120);
    struct Case {
        const char* name;
        QRectF wave;
        Dock dock;
        QPointF expected;
    };
    // Traced with a 300 × 120 bubble. Bottom: the wave's centre is 640, minus 150 gives 490; y is
    // 728 − 10 − 120 = 598. Left: the wave's right edge 24 plus 10; its vertical centre 337 minus
    // 60. Free near the top: 20 − 130 would be negative, so y becomes 8 and the bubble covers the
    // wave. Bottom near the left: 23 − 150 is clamped to 8. Right near the bottom: centred, it
    // would end at 815, past 770, so y = 770 − 8 − 120.
    const Case cases[] = {
        // 10 above the Wave, centred on it.
        {"bottom", QRectF(569, 728, 142, 32), Dock::bottom, {490, 728 - 10 - 120}},
        {"free", QRectF(400, 400, 46, 14), Dock::free, {273, 400 - 10 - 120}},
        // Right of a Wave on the left edge, left of one on the right edge, centred across.
        {"left", QRectF(10, 314, 14, 46), Dock::left, {24 + 10, 337 - 60}},
        {"right", QRectF(1256, 314, 14, 46), Dock::right, {1256 - 10 - 300, 337 - 60}},
        // Near the top edge: 8 below it, over the Wave.
        {"free near the top", QRectF(600, 20, 46, 14), Dock::free, {473, 8}},
        // Near the left edge: 8 inside it.
        {"bottom near the left", QRectF(0, 728, 46, 14), Dock::bottom, {8, 598}},
        {"right near the bottom", QRectF(1256, 740, 14, 30), Dock::right, {946, 770 - 8 - 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultBubble::origin(c.wave, c.dock, size, area), c.expected);
    }
    // An area too small for the bubble: its right and top edges stay 8 inside.
    const QRectF small(100, 50, 200, 100);
    // The 200 × 100 area cannot hold the bubble. Every dock ends at x = 300 − 8 − 300 = −8 and y =
    // 58. The right and top margins take precedence, even though x then lies left of the area.
    const Case tooSmall[] = {
        {"bottom", QRectF(150, 120, 46, 14), Dock::bottom, {300 - 8 - 300, 50 + 8}},
        {"left", QRectF(100, 60, 14, 46), Dock::left, {300 - 8 - 300, 50 + 8}},
        {"right", QRectF(286, 60, 14, 46), Dock::right, {300 - 8 - 300, 50 + 8}},
    };
    for (const Case& c : tooSmall) {
        SCOPED_TRACE(std::string("too small, ") + c.name);
        EXPECT_EQ(ResultBubble::origin(c.wave, c.dock, size, small), c.expected);
    }
}

class BubbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::wipeUserData();
        fakes = &test::FakePlatform::install();
    }
    QRect wave() const {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::bottom() is inclusive, so bottom() + 1 is the area's lower edge. The wave's top
        // is 10 + 32 above it.
        return QRect(area.center().x() - 71, area.bottom() + 1 - 10 - 32, 142, 32);
    }
    test::FakePlatform* fakes = nullptr;
};

TEST_F(BubbleTest, ATextShowsFiveLinesAndCopiesAllOfIt) {
    ResultBubble bubble;
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("Zeile %1 des diktierten Textes, der nicht eingefügt wurde.").arg(i);
    const QString text = lines.join(QLatin1Char(' '));
    bubble.show(text, QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."), wave(),
                Dock::bottom, 12, false);
    BubbleView* view = bubble.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bubble.width(), 300);
    EXPECT_EQ(view->noteLabel()->font().pixelSize(), 11);
    EXPECT_EQ(view->micGlyph(), nullptr);
    const QFontMetricsF metrics(view->textView()->font());
    // The text view shows exactly five lines of its font plus 8 px, rounded up. The twelve joined
    // lines are longer than that.
    EXPECT_EQ(view->textView()->height(), static_cast<int>(std::ceil(5 * metrics.height() + 4 * 2)));
    // The text view is inset 14 px on each side of the 300 px bubble.
    EXPECT_EQ(view->textView()->width(), 300 - 2 * 14);
    // Placed 10 above the Wave and centred on it.
    EXPECT_EQ(bubble.geometry().bottom() + 1, wave().top() - 10);
    EXPECT_EQ(bubble.geometry().center().x(), wave().center().x());

    QPushButton* copy = view->copyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Kopieren"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(fakes->clipboard.plainText(), text);
    // The clipboard holds only one entry, so the copy puts plain text without extra formats.
    ASSERT_EQ(fakes->clipboard.content.size(), 1u) << "plain text only";
    EXPECT_EQ(copy->text(), QStringLiteral("Kopiert"));

    // The next show starts afresh.
    bubble.show(QStringLiteral("Kurz."), QStringLiteral("Notiz"), wave(), Dock::bottom, 12, false);
    // A new show resets the button from its copied label back to its initial label.
    EXPECT_EQ(bubble.view()->copyButton()->text(), QStringLiteral("Kopieren"));
}

TEST_F(BubbleTest, APlainNoteHasNoTextOrCopyButtonAndTheMicNoteItsGlyph) {
    ResultBubble bubble;
    bubble.show(std::nullopt, QStringLiteral("Nichts erkannt. Sprich bitte etwas lauter."), wave(),
                Dock::bottom, 5, false);
    // With no text (nullopt), there is no text view and no copy button. The note then uses a 12 px
    // DemiBold font instead of 11 px.
    EXPECT_EQ(bubble.view()->copyButton(), nullptr);
    EXPECT_EQ(bubble.view()->textView(), nullptr);
    EXPECT_EQ(bubble.view()->noteLabel()->font().pixelSize(), 12);
    EXPECT_EQ(bubble.view()->noteLabel()->font().weight(), QFont::DemiBold);

    // The last argument true asks for the microphone glyph, which is 11 px wide.
    bubble.show(std::nullopt, QStringLiteral("USB-Mikrofon"), wave(), Dock::bottom, 2.5, true);
    ASSERT_NE(bubble.view()->micGlyph(), nullptr);
    EXPECT_EQ(bubble.view()->micGlyph()->width(), 11);
    // Background: opaque dark grey in either appearance.
    const QImage image = test::renderWidget(*bubble.view(), 2.0);
    EXPECT_PRED3(test::near, test::colourAt(image, QPointF(150, bubble.height() - 6)),
                 QColor::fromRgbF(0.08f, 0.08f, 0.08f), 2);
}

// Timing trace: the second show at 2 s has a 2.5 s timeout, so the bubble is due to hide at 4.5 s.
// It is still visible at 4.4 s and hidden at 4.6 s. The third show at 4.6 s has a 12 s timeout,
// and advancing to 5.6 s passes the first show's 5 s deadline without hiding the bubble.
TEST_F(BubbleTest, EachShowRestartsTheHideTimerAndTheCloseButtonHides) {
    ResultBubble bubble;
    bubble.show(std::nullopt, QStringLiteral("Erste"), wave(), Dock::bottom, 5, false);
    EXPECT_TRUE(bubble.isVisible());
    fakes->scheduler.advance(2);
    bubble.show(std::nullopt, QStringLiteral("Zweite"), wave(), Dock::bottom, 2.5, true);
    EXPECT_EQ(bubble.view()->noteLabel()->text(), QStringLiteral("Zweite"));
    fakes->scheduler.advance(2.4);
    EXPECT_TRUE(bubble.isVisible());
    fakes->scheduler.advance(0.2);
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.hidePending());
    // The first timer (due at 5 s) does nothing any more.
    bubble.show(std::nullopt, QStringLiteral("Dritte"), wave(), Dock::bottom, 12, false);
    fakes->scheduler.advance(1);
    EXPECT_TRUE(bubble.isVisible());

    QTest::mouseClick(bubble.view()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.hidePending());
    // The bubble window must not take keyboard focus from the app being dictated into.
    EXPECT_TRUE(bubble.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST(MicGlyphTest, OutlinesAMicrophoneInItsFrame) {
    // In an 11 by 15 frame, the outline spans from 14% to 86% of the width and the full height.
    const QPainterPath path = BubbleView::micPath(QRectF(0, 0, 11, 15));
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 0.14 * 11, 0.01);
    EXPECT_NEAR(bounds.right(), 0.86 * 11, 0.01);
    EXPECT_NEAR(bounds.top(), 0, 0.01);
    EXPECT_NEAR(bounds.bottom(), 15, 0.01);
}

} // namespace
} // namespace sagwerk
