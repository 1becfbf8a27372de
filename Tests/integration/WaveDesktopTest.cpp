// The Wave and the bubble as real windows under openbox in the headless
// desktop: placement inside a desktop panel's strut, the window manager's
// hints, clicks that leave the focus where it was, and dragging.

#include "platform/FloatingPanels.h"
#include "platform/linux/X11FloatingPanels.h"
#include "stores/UserDefaults.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/TargetWindow.h"
#include "support/TestEnvironment.h"
#include "support/XTestPointer.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/DongleView.h"
#include "windows/panels/ResultBubble.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace sagwerk;
using namespace sagwerk::test;

namespace {

class WaveDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        wipeUserData();
        setFloatingPanels(&panels);
        ASSERT_TRUE(pointer.connected()) << "no X display";
    }
    void TearDown() override { setFloatingPanels(nullptr); }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static QString xprop(const QWidget& window) {
        QProcess process;
        process.start(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), QString::number(window.winId()),
                       QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        process.waitForFinished(5000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    // The window's shape on the X server, in its own coordinates.
    static QRegion boundingShape(const QWidget& window) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return {};
        int count = 0;
        int ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(display, static_cast<Window>(window.winId()),
                                                     ShapeBounding, &count, &ordering);
        QRegion shape;
        for (int i = 0; i < count; ++i)
            shape += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
        if (rectangles)
            XFree(rectangles);
        XCloseDisplay(display);
        return shape;
    }
    // Where the window really is on the screen, as the X server says.
    static QRect onScreen(const QWidget& window) {
        return QRect(window.mapToGlobal(QPoint(0, 0)), window.QWidget::size());
    }

    X11FloatingPanels panels;
    XTestPointer pointer;
};

TEST_F(WaveDesktopTest, SitsAboveADesktopPanelOnEveryDesktopAndOutOfTaskBars) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    BottomStrut strut(40);
    ASSERT_TRUE(eventually([&] { return available().bottom() == screen.bottom() - 40; }, 5000))
        << "the work area did not shrink: " << strut.workArea().height();

    DonglePanel wave;
    wave.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    const int bottom = available().bottom() + 1;
    struct Step {
        DictationState state;
        QSize size;
    };
    for (const Step& step : {Step{DictationState::idle, {46, 14}}, Step{DictationState::recording, {142, 32}},
                             Step{DictationState::processing, {70, 26}}}) {
        wave.apply(step.state);
        const QRect expected(available().center().x() + 1 - step.size.width() / 2,
                             bottom - 10 - step.size.height(), step.size.width(), step.size.height());
        EXPECT_TRUE(eventually([&] { return onScreen(wave) == expected; }, 3000))
            << static_cast<int>(step.state) << ": " << onScreen(wave).y() << " instead of " << expected.y();
    }
    wave.setDock(DongleDock::left);
    wave.apply(DictationState::error);
    EXPECT_TRUE(eventually([&] { return onScreen(wave).left() == available().left() + 10; }, 3000));
    EXPECT_EQ(wave.frame().size(), QSize(30, 54));

    const QString hints = xprop(wave);
    // On every desktop is desktop 0xFFFFFFFF; openbox has no sticky state.
    for (const char* state :
         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
        EXPECT_TRUE(hints.contains(QLatin1String(state))) << state << " missing in " << hints.toStdString();
    EXPECT_TRUE(hints.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
        << hints.toStdString();

    // No compositing manager here: the X server cuts the window to the
    // capsule's shape, for the size of the state shown.
    ASSERT_FALSE(panels.compositing());
    // Within a pixel of the window's edges: the capsule of the state shown.
    const auto fits = [&](const QRect& bounds) {
        return wave.rect().contains(bounds) && bounds.adjusted(-1, -1, 1, 1).contains(wave.rect());
    };
    EXPECT_TRUE(eventually([&] { return fits(boundingShape(wave).boundingRect()); }, 3000));
    const QRegion shape = boundingShape(wave);
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(wave.width() - 1, wave.height() - 1)));
    EXPECT_TRUE(shape.contains(wave.rect().center()));
}

TEST_F(WaveDesktopTest, ClicksAndTheBubbleLeaveTheKeyboardFocusWithTheTarget) {
    TargetWindow target{QStringLiteral(SAGWERK_FOCUS_TARGET)};
    ASSERT_TRUE(target.start(10000));
    ASSERT_TRUE(target.focus("edit", 5000));
    DesktopWindows desktop;

    int clicks = 0;
    DonglePanel wave;
    wave.setOnClick([&] { ++clicks; });
    wave.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    pointer.click(wave.frame().center());
    EXPECT_TRUE(eventually([&] { return clicks == 1; }, 3000));
    QTest::qWait(200);
    EXPECT_EQ(desktop.focusedProcess(), target.pid());

    ResultBubble bubble;
    bubble.show(QStringLiteral("Ein Text"),
                QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."), wave.frame(),
                wave.dock(), 12, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    QTest::qWait(200);
    EXPECT_EQ(desktop.focusedProcess(), target.pid());
    EXPECT_EQ(bubble.geometry().bottom() + 1, wave.frame().top() - 10);
    EXPECT_TRUE(target.focus("edit", 2000));
}

TEST_F(WaveDesktopTest, OnlyTheFreeDockDragsAndItRemembersWhereItWasLeft) {
    int clicks = 0;
    DonglePanel wave;
    wave.setOnClick([&] { ++clicks; });
    wave.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));

    // Docked at the bottom a drag is a click, and nothing moves.
    const QRect docked = onScreen(wave);
    pointer.drag(docked.center(), docked.center() + QPoint(-120, -200));
    EXPECT_TRUE(eventually([&] { return clicks == 1; }, 3000));
    EXPECT_EQ(onScreen(wave), docked);

    wave.setDock(DongleDock::free);
    EXPECT_EQ(onScreen(wave), docked) << "switching to the free dock moved the Wave";
    pointer.drag(docked.center(), docked.center() + QPoint(-120, -200));
    ASSERT_TRUE(eventually([&] { return onScreen(wave).center().y() < docked.center().y() - 100; }, 3000))
        << "the window manager did not move it";
    EXPECT_EQ(clicks, 1);
    QTest::qWait(300);
    const QPointF centre = QRectF(wave.geometry()).center();
    const auto stored = UserDefaults::standard().object(DonglePanel::centerKey);
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_DOUBLE_EQ((*stored)["x"].get<double>(), centre.x());
    EXPECT_DOUBLE_EQ((*stored)["y"].get<double>(), centre.y());

    // Recording grows it around that centre; a new start finds it there.
    wave.apply(DictationState::recording);
    EXPECT_EQ(QRectF(wave.geometry()).center(), centre);
    DonglePanel relaunched;
    EXPECT_EQ(QRectF(relaunched.geometry()).center(), centre);
}

// Counts the paint events one widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(WaveDesktopTest, AnimationFramesGoStraightToTheWindow) {
    // The pointer away from the Wave: a hover would repaint it.
    pointer.moveTo(QPoint(5, 5));
    DonglePanel wave;
    float level = 0.3f;
    wave.setLevelProvider([&] { return level; });
    wave.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    wave.apply(DictationState::recording);
    QTest::qWait(300);

    // A third of a second of frames, none of them through a paint event.
    PaintCounter counter(wave.view());
    const qreal phase = wave.view()->frame().phase;
    QTest::qWait(330);
    EXPECT_GE(wave.view()->frame().phase - phase, 0.25 * 6);
    EXPECT_EQ(counter.paints, 0);

    // The window holds exactly the frame the view draws, pixel for pixel
    // inside the capsule. No event is handled between the tick and the look.
    level = 0.8f;
    wave.view()->tick();
    QImage expected(wave.QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    DongleView::draw(painter, QRectF(wave.rect()), wave.view()->frame());
    painter.end();
    // The server has handled everything Qt's connection sent (the frame
    // among it) once it answers a question on that connection.
    xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XImage* shown = XGetImage(display, static_cast<Window>(wave.winId()), 0, 0,
                              static_cast<unsigned>(wave.width()), static_cast<unsigned>(wave.height()), AllPlanes,
                              ZPixmap);
    ASSERT_NE(shown, nullptr);
    const QRegion shape = boundingShape(wave);
    int compared = 0;
    int different = 0;
    for (int y = 0; y < wave.height(); ++y)
        for (int x = 0; x < wave.width(); ++x) {
            if (!shape.contains(QPoint(x, y)))
                continue;
            ++compared;
            // Without a compositing manager the screen keeps the colour, not the alpha.
            different += (XGetPixel(shown, x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
        }
    XDestroyImage(shown);
    XCloseDisplay(display);
    EXPECT_GT(compared, wave.width() * wave.height() / 2);
    EXPECT_EQ(different, 0);
}

} // namespace
