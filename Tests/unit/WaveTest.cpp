/*
 * Tests the Wave: DonglePanel's sizes for each state and dock, the static anchorCenter placement
 * against explicit lists of screen and available areas, the repaint timer that exists and runs
 * only while animating and shown, and the dock and free centre it keeps in UserDefaults.
 * DongleView's level history and drawing are checked on their own: tick scrolls the square root of
 * the level into a 14-bar history, and draw is rendered into images at device pixel ratios 1, 1.5
 * and 2. The last test compares draw, which copies shapes from sprites, pixel by pixel against a
 * reference painter that draws the same shapes directly. Panel tests use the primary screen's real
 * available area.
 */
#include "windows/panels/DonglePanel.h"
#include "windows/panels/DongleView.h"

#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/WidgetImage.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using test::colourAt;
using test::near;
using State = DictationState;
using Dock = DongleDock;
using Area = DonglePanel::ScreenArea;

class WaveTest : public ::testing::Test {
protected:
    // Wiping user data keeps a dock or centre stored by one test from deciding where the next
    // test's panel starts.
    void SetUp() override { test::wipeUserData(); }
};

// Upright sizes are the across sizes transposed, except error, which is 54 × 26 across but 30 × 54
// upright; the free dock uses the across sizes.
TEST_F(WaveTest, SizesByStateAndDock) {
    struct Case {
        State state;
        QSize across, upright;
    };
    const Case cases[] = {
        {State::idle, {46, 14}, {14, 46}},
        {State::recording, {142, 32}, {32, 142}},
        {State::processing, {70, 26}, {26, 70}},
        {State::error, {54, 26}, {30, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(DonglePanel::size(c.state, Dock::bottom), c.across);
        EXPECT_EQ(DonglePanel::size(c.state, Dock::free), c.across);
        EXPECT_EQ(DonglePanel::size(c.state, Dock::left), c.upright);
        EXPECT_EQ(DonglePanel::size(c.state, Dock::right), c.upright);
    }
}

TEST_F(WaveTest, AnchorsAgainstTheAvailableAreaOfItsScreen) {
    // A panel 30 high at the bottom of the primary screen; a second screen to
    // the right with a panel 24 wide on its left.
    const std::vector<Area> screens{
        {QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 770)},
        {QRectF(1280, 0, 1024, 768), QRectF(1304, 0, 1000, 768)},
    };
    // Points inside the first screen, inside the second, and outside both.
    const QPointF onFirst(300, 300);
    const QPointF onSecond(1500, 300);
    const QPointF offAll(-500, -500);
    struct Case {
        const char* name;
        Dock dock;
        State state;
        QPointF current;
        bool placed;
        std::optional<QPointF> stored;
        QPointF expected;
    };
    // Docked centres sit 10 from the edge plus half the Wave's depth: bottom idle is 770 − 10 − 7
    // = 753 at x 640, left error is 10 + 15 = 25 at the middle height 385.
    const Case cases[] = {
        {"bottom idle", Dock::bottom, State::idle, onFirst, true, {}, {640, 770 - 10 - 7}},
        {"bottom recording", Dock::bottom, State::recording, onFirst, true, {}, {640, 770 - 10 - 16}},
        {"left error", Dock::left, State::error, onFirst, true, {}, {10 + 15, 385}},
        {"right processing", Dock::right, State::processing, onFirst, true, {}, {1280 - 10 - 13, 385}},
        {"second screen", Dock::left, State::idle, onSecond, true, {}, {1304 + 10 + 7, 384}},
        {"off every screen: primary", Dock::bottom, State::idle, offAll, true, {}, {640, 753}},
        {"free, placed: stays", Dock::free, State::recording, onSecond, true, QPointF(100, 100), onSecond},
        {"free, first: stored", Dock::free, State::idle, onFirst, false, QPointF(100, 100), {100, 100}},
        {"free, first: stored off-screen", Dock::free, State::idle, onFirst, false, offAll, {640, 753}},
        {"free, first: nothing stored", Dock::free, State::idle, onFirst, false, {}, {640, 753}},
        // A free Wave stays wholly inside the available area of its screen.
        {"free after the left dock", Dock::free, State::idle, {10 + 7, 385}, true, {}, {23, 385}},
        {"free, grown at the right edge",
         Dock::free,
         State::recording,
         {1270, 300},
         true,
         {},
         {1280 - 71, 300}},
        {"free, grown at the bottom", Dock::free, State::recording, {300, 765}, true, {}, {300, 770 - 16}},
        {"free, stored in a corner", Dock::free, State::idle, onFirst, false, QPointF(2, 2), {23, 7}},
        {"free, second screen's panel", Dock::free, State::idle, {1300, 300}, true, {}, {1304 + 23, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DonglePanel::anchorCenter(c.dock, QSizeF(DonglePanel::size(c.state, c.dock)), c.current,
                                            c.placed, c.stored, screens),
                  c.expected);
    }
    // Without any screen: a 1440 × 900 area at the origin.
    EXPECT_EQ(DonglePanel::anchorCenter(Dock::bottom, QSizeF(46, 14), onFirst, true, {}, {}),
              QPointF(720, 883));
}

TEST_F(WaveTest, StateChangesKeepTheCentreAndStartTheTimerOnlyWhenAnimating) {
    DonglePanel panel;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A new panel is idle, 46 × 14, with no timer at all.
    EXPECT_EQ(panel.frame().size(), QSize(46, 14));
    EXPECT_EQ(panel.timer(), nullptr);

    // Hidden, the timer exists but waits; shown, it runs; hidden again, it waits.
    panel.apply(State::recording);
    EXPECT_EQ(panel.frame().size(), QSize(142, 32));
    // QRect::bottom is one less than top plus height, hence the + 1 before subtracting the margin
    // and half of 32.
    EXPECT_DOUBLE_EQ(QRectF(panel.frame()).center().y(), area.bottom() + 1 - 10 - 16);
    ASSERT_NE(panel.timer(), nullptr);
    // While the panel is hidden, recording creates the timer but leaves it stopped.
    EXPECT_FALSE(panel.timer()->isActive());
    panel.orderFront();
    ASSERT_NE(panel.timer(), nullptr);
    EXPECT_TRUE(panel.timer()->isActive());
    // A 33 ms interval, roughly 30 frames a second.
    EXPECT_EQ(panel.timer()->interval(), 33);
    panel.orderOut();
    ASSERT_NE(panel.timer(), nullptr);
    EXPECT_FALSE(panel.timer()->isActive());
    panel.orderFront();

    panel.apply(State::processing);
    ASSERT_NE(panel.timer(), nullptr);
    EXPECT_TRUE(panel.timer()->isActive());
    // Still states drop the timer entirely instead of only stopping it.
    for (State still : {State::error, State::idle}) {
        panel.apply(still);
        EXPECT_EQ(panel.timer(), nullptr);
    }

    // Free dock: switching leaves the Wave where it is; state changes keep the centre.
    const QPointF bottomCentre = QRectF(panel.frame()).center();
    panel.setDock(Dock::free);
    // Switching the dock stores it as a string under dockKey.
    EXPECT_EQ(UserDefaults::standard().get<QString>(DonglePanel::dockKey), QStringLiteral("free"));
    EXPECT_EQ(QRectF(panel.frame()).center(), bottomCentre);
    // Moving by hand, then changing state, keeps the moved centre rather than re-anchoring.
    panel.move(panel.pos() + QPoint(-200, -150));
    const QPointF moved = QRectF(panel.frame()).center();
    panel.apply(State::recording);
    EXPECT_EQ(QRectF(panel.frame()).center(), moved);
    panel.apply(State::idle);
    EXPECT_EQ(QRectF(panel.frame()).center(), moved);

    panel.setDock(Dock::left);
    EXPECT_EQ(panel.frame().size(), QSize(14, 46));
    // Back at the left dock the Wave turns upright and sits 10 from the available area's left
    // edge.
    EXPECT_EQ(panel.frame().left(), area.left() + 10);
    panel.apply(State::error);
    // The upright error size 30 × 54 keeps the same 10-point left margin.
    EXPECT_EQ(panel.frame(), QRect(area.left() + 10, panel.frame().top(), 30, 54));
}

TEST_F(WaveTest, SwitchingToTheFreeDockKeepsTheWaveOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (Dock from : {Dock::left, Dock::right, Dock::bottom}) {
        for (State state : {State::idle, State::recording, State::error}) {
            SCOPED_TRACE(toString(from).toStdString() + " " + std::to_string(static_cast<int>(state)));
            DonglePanel panel;
            panel.setDock(from);
            panel.apply(state);
            panel.setDock(Dock::free);
            // Each dock and state combination is checked with a new panel so no earlier position
            // carries over.
            EXPECT_TRUE(area.contains(panel.frame())) << panel.frame().x() << "," << panel.frame().y();
        }
    }
}

TEST_F(WaveTest, TheFreeDockStartsAtTheStoredCentreWhenItIsOnAScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Storing "free" before construction makes each new panel start in the free dock and read
    // centerKey.
    UserDefaults::standard().set(DonglePanel::dockKey, "free");
    struct Case {
        const char* name;
        nlohmann::json stored;
        QPointF expected;
    };
    // QRect::center rounds down to whole pixels, so + 0.5 gives the true middle within the 0.5
    // tolerance used below.
    const QPointF bottom(area.center().x() + 0.5, area.bottom() + 1 - 10 - 7);
    const Case cases[] = {
        {"on screen", {{"x", 120}, {"y", 90}}, {120, 90}},
        {"off screen", {{"x", screen.right() + 500}, {"y", 90}}, bottom},
        {"malformed", {{"x", "120"}, {"y", 90}}, bottom},
        {"not a dictionary", 5, bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().set(DonglePanel::centerKey, c.stored);
        DonglePanel panel;
        EXPECT_EQ(panel.dock(), Dock::free);
        EXPECT_NEAR(QRectF(panel.frame()).center().x(), c.expected.x(), 0.5);
        EXPECT_NEAR(QRectF(panel.frame()).center().y(), c.expected.y(), 0.5);
    }
    UserDefaults::standard().set(DonglePanel::dockKey, "sideways");
    // An unknown dock string reads back as the bottom dock.
    EXPECT_EQ(DonglePanel::storedDock(), Dock::bottom);
}

TEST_F(WaveTest, LevelHistoryScrollsTheSquareRootOfTheLevel) {
    DongleView view;
    view.setState(State::recording);
    // A new recording view starts with every history entry at zero.
    for (qreal value : view.frame().history)
        EXPECT_EQ(value, 0);
    float level = 0.25f;
    view.levelProvider = [&] { return level; };
    view.tick();
    // Each tick advances the phase by 0.25.
    EXPECT_DOUBLE_EQ(view.frame().phase, 0.25);
    // √0.25 × 1.15 = 0.575 is pushed at the back of the history.
    EXPECT_NEAR(view.frame().history.back(), 0.575, 1e-6);
    EXPECT_EQ(view.frame().history[12], 0);
    level = 0.9f; // √0.9 × 1.15 > 1
    view.tick();
    EXPECT_EQ(view.frame().history.back(), 1.0);
    // The history scrolls towards the front: the previous back value now sits one place earlier.
    EXPECT_NEAR(view.frame().history[12], 0.575, 1e-6);
    level = -0.1f;
    view.tick();
    // A negative level ends up as 0, the same lower clamp that caps √0.9 × 1.15 at 1.
    EXPECT_EQ(view.frame().history.back(), 0.0);

    // Processing only moves the phase; a new state starts over.
    view.setState(State::processing);
    view.tick();
    // Entering processing clears the history; processing ticks advance only the phase.
    for (qreal value : view.frame().history)
        EXPECT_EQ(value, 0);
    EXPECT_DOUBLE_EQ(view.frame().phase, 1.0);
}

class WaveDrawingTest : public WaveTest, public ::testing::WithParamInterface<qreal> {
protected:
    // The image has device-pixel size while painting stays in points, because the device pixel
    // ratio is set before the painter is made.
    QImage render(DongleView::Frame frame, QSize size) {
        const qreal ratio = GetParam();
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DongleView::draw(painter, QRectF(QPointF(0, 0), QSizeF(size)), frame);
        return image;
    }
    // Sum of the three channels, from 0 to 765.
    static int brightness(const QColor& c) { return c.red() + c.green() + c.blue(); }
};

TEST_P(WaveDrawingTest, IdleOutlineBrightensUnderThePointer) {
    DongleView::Frame frame;
    // The top row of device pixels: the outline over the part of the fill
    // that reaches into it (half a pixel at ratio 1, none at ratio 2).
    const double fillCover = GetParam() == 1.0 ? 0.5 * 0.9 : 0.0;
    const QColor accent = Theme::accent();
    for (auto [hovering, alpha] : {std::pair{false, 0.7}, std::pair{true, 1.0}}) {
        frame.hovering = hovering;
        const QImage image = render(frame, QSize(46, 14));
        // Outline composited over the partly covered fill: not hovering at ratio 1 gives a = 0.7 +
        // 0.45 × 0.3 = 0.835.
        const double a = alpha + fillCover * (1 - alpha);
        const auto channel = [&](double accentValue) {
            // The premultiplied sum of the accent and the 0.06 grey fill, divided by a to get back
            // plain colour values.
            return (accentValue * alpha + 0.06 * fillCover * (1 - alpha)) / a;
        };
        const QColor expected =
            QColor::fromRgbF(channel(accent.redF()), channel(accent.greenF()), channel(accent.blueF()), a);
        EXPECT_PRED3(near, colourAt(image, QPointF(23, 0.1)), expected, 6) << "hovering " << hovering;
    }
}

TEST_P(WaveDrawingTest, RecordingDrawsTheDotAndBarsOfTheLevel) {
    DongleView::Frame frame;
    frame.state = State::recording;
    const QImage empty = render(frame, QSize(142, 32));
    // Dot: accent, centred 16 from the left on the middle line.
    EXPECT_PRED3(near, colourAt(empty, QPointF(16, 16)), Theme::accent(), 3);
    // Empty bars are 3 high: white at the middle, nothing 2.5 above it.
    const qreal lastBar = 13 * 7 + 34 + 1.75;
    EXPECT_GT(brightness(colourAt(empty, QPointF(lastBar, 16))), 600);
    EXPECT_LT(brightness(colourAt(empty, QPointF(lastBar, 13))), 100);

    // A steady 0.25 gives 0.575: bars 0.575 × (31 − 11) + 3 = 14.5 high.
    frame.history.fill(0.575);
    const QImage steady = render(frame, QSize(142, 32));
    for (std::size_t i : {std::size_t{0}, std::size_t{13}}) {
        const qreal x = static_cast<qreal>(i) * 7 + 34 + 1.75;
        // Just inside and just outside the top edge of the first and last bars.
        EXPECT_GT(brightness(colourAt(steady, QPointF(x, 16 - 7.25 + 1.5))), 300) << i;
        EXPECT_LT(brightness(colourAt(steady, QPointF(x, 16 - 7.25 - 1.5))), 100) << i;
    }
    // Older bars are fainter.
    EXPECT_LT(brightness(colourAt(steady, QPointF(34 + 1.75, 16))),
              brightness(colourAt(steady, QPointF(lastBar, 16))));

    // Upright (left and right docks): the dot at the top.
    frame.vertical = true;
    // Rotated, the dot lands at the top, at the same point it occupies on the left across.
    const QImage upright = render(frame, QSize(32, 142));
    EXPECT_PRED3(near, colourAt(upright, QPointF(16, 16)), Theme::accent(), 3);
}

TEST_P(WaveDrawingTest, ProcessingPulsesThreeDotsAndErrorShowsAnOrangeMark) {
    DongleView::Frame frame;
    frame.state = State::processing;
    const QImage dots = render(frame, QSize(70, 26));
    const QColor fill = colourAt(dots, QPointF(8, 13));
    // The dots' left edges are 35 − 15 + 12k, so their centres fall at 23, 35 and 47.
    for (qreal x : {23.0, 35.0, 47.0})
        EXPECT_GT(brightness(colourAt(dots, QPointF(x, 13))), brightness(fill) + 150) << x;
    // Between two dots only the fill shows.
    EXPECT_LT(brightness(colourAt(dots, QPointF(29, 13))), brightness(fill) + 20);

    frame.state = State::error;
    const QImage error = render(frame, QSize(54, 26));
    int orange = 0;
    for (int y = 0; y < error.height(); ++y)
        for (int x = 0; x < error.width(); ++x) {
            const QColor c = error.pixelColor(x, y);
            // Counts pixels with high red, middling green and little blue.
            orange += c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 60;
        }
    EXPECT_GT(orange, 4);
}

// The Wave copies its shapes from drawn-once sprites; the copies must land
// exactly where the shapes drawn in place would, in both orientations and at
// whole and fractional pixel ratios.
TEST_F(WaveTest, CopiedShapesMatchTheShapesDrawnInPlace) {
    const auto inPlace = [](QPainter& painter, QSizeF size, const DongleView::Frame& frame) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a point of inset puts the 1-point outline wholly inside the image; a radius of half
        // the shorter side makes the ends fully round.
        const QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min(r.width(), r.height()) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.9f));
        painter.drawRoundedRect(r, radius, radius);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r, radius, radius);
        QRectF area = r;
        // Upright frames rotate 90° about the centre and then draw in an area with width and
        // height swapped, so the code below draws across only.
        if (frame.vertical) {
            painter.translate(r.center());
            painter.rotate(90);
            painter.translate(-r.height() / 2, -r.width() / 2);
            area = QRectF(0, 0, r.height(), r.width());
        }
        painter.setPen(Qt::NoPen);
        const qreal midY = area.center().y();
        const auto white = [](qreal alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); };
        if (frame.state == State::processing) {
            for (int k = 0; k < 3; ++k) {
                painter.setBrush(white((std::sin(frame.phase - 0.9 * k) * 0.5 + 0.5) * 0.65 + 0.35));
                painter.drawEllipse(QRectF(area.center().x() - 15 + 12 * k, midY - 3, 6, 6));
            }
            // Processing draws only the three dots: no halo, dot or bars.
            return;
        }
        QColor halo = Theme::accent();
        // The halo's alpha follows the phase between 0 and 0.35.
        halo.setAlphaF(static_cast<float>((std::sin(frame.phase * 0.8) * 0.5 + 0.5) * 0.35));
        painter.setBrush(halo);
        painter.drawEllipse(QRectF(8, midY - 8, 16, 16));
        painter.setBrush(Theme::accent());
        painter.drawEllipse(QRectF(12, midY - 4, 8, 8));
        for (std::size_t i = 0; i < frame.history.size(); ++i) {
            const auto index = static_cast<qreal>(i);
            const qreal height = frame.history[i] * (area.height() - 11) + 3;
            painter.setBrush(white((index + 1) * 0.55 / 14 + 0.45));
            painter.drawRoundedRect(QRectF(index * 7 + 34, midY - height / 2, 3.5, height), 1.75, 1.75);
        }
    };
    const auto image = [](QSizeF size, qreal ratio) {
        QImage result((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        result.setDevicePixelRatio(ratio);
        result.fill(Qt::transparent);
        return result;
    };

    DongleView::Frame climbing;
    climbing.state = State::recording;
    // Heights in whole eighths of a point, so only the ratio can round them.
    for (std::size_t i = 0; i < climbing.history.size(); ++i)
        climbing.history[i] = 0.0625 * static_cast<qreal>(i);
    climbing.phase = 1.25;
    DongleView::Frame processing;
    processing.state = State::processing;
    processing.phase = 2.5;
    struct Case {
        const char* name;
        DongleView::Frame frame;
        QSizeF size;
    };
    std::vector<Case> cases{{"recording", climbing, {142, 32}}, {"processing", processing, {70, 26}}};
    // n is fixed before the loop because push_back grows the vector; the loop adds one upright
    // copy of each across case.
    for (std::size_t i = 0, n = cases.size(); i < n; ++i) {
        Case upright = cases[i];
        upright.frame.vertical = true;
        upright.size.transpose();
        cases.push_back(upright);
    }
    for (const qreal ratio : {1.0, 1.5, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (c.frame.vertical ? " upright" : "") << " at " << ratio);
            QImage copied = image(c.size, ratio);
            QPainter copying(&copied);
            DongleView::draw(copying, QRectF(QPointF(0, 0), c.size), c.frame);
            copying.end();
            QImage expected = image(c.size, ratio);
            QPainter drawing(&expected);
            inPlace(drawing, c.size, c.frame);
            drawing.end();

            // A fractional ratio puts edges between eighths of a pixel.
            const int tolerance = ratio == 1.5 ? 18 : 4;
            int worst = 0;
            QPoint where;
            for (int y = 0; y < copied.height(); ++y)
                for (int x = 0; x < copied.width(); ++x) {
                    const QRgb a = copied.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    // The worst channel, alpha included, is what counts for each pixel.
                    const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    if (difference > worst) {
                        worst = difference;
                        where = QPoint(x, y);
                    }
                }
            EXPECT_LE(worst, tolerance) << "at device pixel " << where.x() << ", " << where.y();
        }
}

// The drawing checks run at ratios 1 and 2; the sprite comparison above also covers 1.5.
INSTANTIATE_TEST_SUITE_P(Ratios, WaveDrawingTest, ::testing::Values(1.0, 2.0));

} // namespace
} // namespace sagwerk
