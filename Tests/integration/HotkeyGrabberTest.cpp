// The X11 hot-key grabber on the headless desktop: key presses through XTest,
// another X client that competes for the same combinations, and the test
// tree's target window, which reports the keys that reach it.

#include "engine/GlobalHotkeys.h"
#include "platform/Platform.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "stores/SystemLog.h"
#include "support/Eventually.h"
#include "support/TargetWindow.h"
#include "support/XTestKeyboard.h"

#include <gmock/gmock.h>

#include <QProcess>

#include <X11/Xlib.h>

#include "support/OtherXClient.h"

#include <vector>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int limitMs = 10000;
constexpr int ctrlSuper = GlobalHotkeys::command | GlobalHotkeys::control;
const std::vector<int> allFree{0, 0, 0, 0};
const std::vector<int> allTaken{BadAccess, BadAccess, BadAccess, BadAccess};

class HotkeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        ASSERT_TRUE(keyboard.connected());
        Platform p;
        p.scheduler = &scheduler;
        setPlatform(p);
        SystemLog::setSink([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override {
        SystemLog::setSink({});
        setPlatform({});
        // The layout of a failed test must not stay for the next one.
        if (layoutChanged)
            QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    }

    // The combination held down and let go, the way a hand types it.
    void type(std::initializer_list<unsigned> keys) {
        for (unsigned key : keys)
            keyboard.press(key);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            keyboard.release(*it);
    }

    std::unique_ptr<TargetWindow> focusedTarget() {
#ifdef SAGWERK_FOCUS_TARGET
        auto target = std::make_unique<TargetWindow>(QStringLiteral(SAGWERK_FOCUS_TARGET));
        if (!target->start(limitMs) || !target->focus("edit", limitMs))
            return nullptr;
        return target;
#else
        return nullptr;
#endif
    }

    QtScheduler scheduler;
    XTestKeyboard keyboard;
    std::vector<QString> log;
    bool layoutChanged = false;
};

TEST_F(HotkeyGrabberTest, HoldsEveryLockVariantAndLetsThemAllGo) {
    X11HotkeyGrabber grabber;
    int presses = 0;
    const HotkeyGrab grab = grabber.grab(9, ctrlSuper, [&] { ++presses; });
    ASSERT_GT(grab.id, 0) << grab.status;

    OtherXClient other;
    EXPECT_EQ(other.grab(XTestKeyboard::v, ControlMask | Mod4Mask), allTaken);
    // Super+V alone or Ctrl+Alt+V are someone else's to take.
    EXPECT_EQ(other.grab(XTestKeyboard::v, Mod4Mask), allFree);
    EXPECT_EQ(other.grab(XTestKeyboard::v, ControlMask | Mod1Mask), allFree);

    // With Caps Lock, Num Lock and both on, the combination still fires.
    struct Locks {
        const char* name;
        std::vector<unsigned> toggles;
    };
    for (const Locks& locks :
         {Locks{"none", {}}, Locks{"caps", {XTestKeyboard::capsLock}}, Locks{"num", {XTestKeyboard::numLock}},
          Locks{"both", {XTestKeyboard::capsLock, XTestKeyboard::numLock}}}) {
        SCOPED_TRACE(locks.name);
        for (unsigned toggle : locks.toggles)
            type({toggle});
        const int before = presses;
        type({XTestKeyboard::leftControl, XTestKeyboard::leftSuper, XTestKeyboard::v});
        EXPECT_TRUE(eventually([&] { return presses == before + 1; }, limitMs));
        for (unsigned toggle : locks.toggles)
            type({toggle});
    }

    grabber.release(grab.id);
    EXPECT_EQ(other.grab(XTestKeyboard::v, ControlMask | Mod4Mask), allFree);
    const int before = presses;
    type({XTestKeyboard::leftControl, XTestKeyboard::leftSuper, XTestKeyboard::v});
    QTest::qWait(200);
    EXPECT_EQ(presses, before);
}

TEST_F(HotkeyGrabberTest, ACombinationHeldElsewhereFailsWholeAndIsLogged) {
    OtherXClient other;
    // Taken only without locks: none of our variants may stay behind.
    ASSERT_EQ(other.grabExactly(XTestKeyboard::v, ControlMask | Mod4Mask), 0);

    X11HotkeyGrabber grabber;
    const HotkeyGrab refused = grabber.grab(9, ctrlSuper, [] {});
    EXPECT_EQ(refused.id, 0);
    EXPECT_EQ(refused.status, BadAccess);

    GlobalHotkeys hotkeys(grabber);
    EXPECT_FALSE(hotkeys.registerHotkey(GlobalHotkeys::Action::pasteLast, 9, ctrlSuper, [] {}));
    EXPECT_FALSE(hotkeys.isRegistered(GlobalHotkeys::Action::pasteLast));
    EXPECT_THAT(log,
                ElementsAre(QStringLiteral("sag-werk: Tastenkürzel pasteLast nicht registrierbar (10)")));

    // Once the other program lets go, nothing of ours is left, and the
    // combination can be ours.
    other.ungrab(XTestKeyboard::v, ControlMask | Mod4Mask);
    EXPECT_EQ(other.grab(XTestKeyboard::v, ControlMask | Mod4Mask), allFree);
    other.ungrab(XTestKeyboard::v, ControlMask | Mod4Mask);
    EXPECT_TRUE(hotkeys.registerHotkey(GlobalHotkeys::Action::pasteLast, 9, ctrlSuper, [] {}));
}

TEST_F(HotkeyGrabberTest, EscapeReachesTheFocusedWindowOnlyWhileNotRegistered) {
    auto target = focusedTarget();
    ASSERT_TRUE(target) << "the target window does not start or take the focus";
    X11HotkeyGrabber grabber;
    GlobalHotkeys hotkeys(grabber);
    using Action = GlobalHotkeys::Action;
    std::vector<int> ran;

    // Registered twice: the second replaces the first, one grab is held.
    ASSERT_TRUE(hotkeys.registerHotkey(Action::cancel, 53, 0, [&] { ran.push_back(1); }));
    ASSERT_TRUE(hotkeys.registerHotkey(Action::cancel, 53, 0, [&] { ran.push_back(2); }));
    type({XTestKeyboard::escape});
    EXPECT_TRUE(eventually([&] { return !ran.empty(); }, limitMs));
    QTest::qWait(100);
    EXPECT_THAT(ran, ElementsAre(2));
    EXPECT_THAT(target->keys(limitMs).value_or(QStringList{QStringLiteral("?")}), IsEmpty());

    hotkeys.unregister(Action::cancel);
    OtherXClient other;
    EXPECT_EQ(other.grab(XTestKeyboard::escape, 0), allFree) << "a grab of Escape stayed behind";
    other.ungrab(XTestKeyboard::escape, 0);

    type({XTestKeyboard::escape});
    EXPECT_TRUE(
        eventually([&] { return target->keys(limitMs).value_or(QStringList()).contains("Esc"); }, limitMs));
    EXPECT_THAT(ran, ElementsAre(2));
}

TEST_F(HotkeyGrabberTest, APressLetsTheKeyboardGoAndFiresOncePerPress) {
    auto target = focusedTarget();
    ASSERT_TRUE(target) << "the target window does not start or take the focus";
    X11HotkeyGrabber grabber;
    int presses = 0;
    ASSERT_GT(grabber.grab(9, ctrlSuper, [&] { ++presses; }).id, 0);

    keyboard.press(XTestKeyboard::leftControl);
    keyboard.press(XTestKeyboard::leftSuper);
    keyboard.press(XTestKeyboard::v);
    EXPECT_TRUE(eventually([&] { return presses == 1; }, limitMs));
    // The key repeats while held: no second press.
    keyboard.press(XTestKeyboard::v);
    keyboard.press(XTestKeyboard::v);
    keyboard.release(XTestKeyboard::leftSuper);
    keyboard.release(XTestKeyboard::leftControl);
    // Another key typed while V is still down reaches the window: the
    // keyboard is not kept grabbed.
    type({XTestKeyboard::a});
    EXPECT_TRUE(eventually([&] { return target->text(limitMs) == QStringLiteral("a"); }, limitMs))
        << target->lastReported().toStdString();
    keyboard.release(XTestKeyboard::v);
    EXPECT_EQ(presses, 1);

    type({XTestKeyboard::leftControl, XTestKeyboard::leftSuper, XTestKeyboard::v});
    EXPECT_TRUE(eventually([&] { return presses == 2; }, limitMs));
}

TEST_F(HotkeyGrabberTest, VFollowsTheKeyboardLayout) {
    X11HotkeyGrabber grabber;
    int presses = 0;
    ASSERT_GT(grabber.grab(9, ctrlSuper, [&] { ++presses; }).id, 0);

    // Dvorak has its "v" where a US keyboard has the full stop.
    constexpr unsigned dvorakV = 60;
    layoutChanged = true;
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("dvorak")}), 0);
    OtherXClient other;
    EXPECT_TRUE(eventually(
        [&] {
            const bool moved = other.grab(dvorakV, ControlMask | Mod4Mask) == allTaken;
            other.ungrab(dvorakV, ControlMask | Mod4Mask);
            return moved;
        },
        limitMs))
        << "the grab did not move to Dvorak's V";
    EXPECT_EQ(other.grab(XTestKeyboard::v, ControlMask | Mod4Mask), allFree);
    other.ungrab(XTestKeyboard::v, ControlMask | Mod4Mask);

    type({XTestKeyboard::leftControl, XTestKeyboard::leftSuper, dvorakV});
    EXPECT_TRUE(eventually([&] { return presses == 1; }, limitMs));

    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
    layoutChanged = false;
    EXPECT_TRUE(eventually(
        [&] {
            const bool back = other.grab(XTestKeyboard::v, ControlMask | Mod4Mask) == allTaken;
            other.ungrab(XTestKeyboard::v, ControlMask | Mod4Mask);
            return back;
        },
        limitMs));
}

TEST_F(HotkeyGrabberTest, WithoutADisplayNothingIsGrabbed) {
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":4711");
    X11HotkeyGrabber grabber;
    const HotkeyGrab grab = grabber.grab(53, 0, [] {});
    qputenv("DISPLAY", display);
    EXPECT_EQ(grab.id, 0);
    EXPECT_EQ(grab.status, X11HotkeyGrabber::noDisplay);
}

// The display the keys were grabbed on ends, as at a log-out: letting them go
// and closing the connection leave it alone. Asking it would end the process
// through Xlib's I/O error handler, a second exit() in the program's own.
TEST_F(HotkeyGrabberTest, LettingGoOnADisplayThatIsGoneEndsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QProcess xvfb;
            xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            QByteArray number;
            while (!number.contains('\n') && xvfb.waitForReadyRead(10000))
                number += xvfb.readAllStandardOutput();
            if (number.trimmed().isEmpty())
                std::_Exit(2);
            qputenv("DISPLAY", ":" + number.trimmed());
            {
                X11HotkeyGrabber grabber;
                const HotkeyGrab grab = grabber.grab(53, 0, [] {});
                if (grab.id == 0)
                    std::_Exit(3);
                xvfb.terminate();
                if (!xvfb.waitForFinished(5000))
                    std::_Exit(4);
                grabber.release(grab.id);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sagwerk::test
