/*
 * Puts a HotkeyRecorder next to a QLineEdit in a shown window, clicks its button to start
 * listening, and sends key events to the line edit to see which the recorder swallows, beeps at,
 * ignores or records. A recorded key goes to HotkeyStore and to UserDefaults under
 * "hotkeyKeyCode". SetUp resets the shared store to 61 with capturing off, so each test starts
 * from the same key. Other tests show that a second recorder mirrors the listening state and can
 * end it, and that hiding the window stops listening.
 */
#include "windows/controls/HotkeyRecorder.h"
#include "engine/HotkeyStore.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// X key codes, as our windows receive them.
constexpr unsigned xEscape = 9, xA = 38, xSuperR = 134, xF13 = 191, xCapsLock = 66;

class HotkeyRecorderTest : public ::testing::Test {
protected:
    // HotkeyStore::shared() returns the same store in every test, so its key and capturing flag
    // are reset here after the fakes are installed and stored data is wiped.
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
        HotkeyStore::shared().setKeyCode(61);
        HotkeyStore::shared().setCapturing(false);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(recorder);
        window.show();
    }

    QPushButton* button(HotkeyRecorder* r) const { return r->findChild<QPushButton*>(); }

    // A key as the X server delivers it to the focused field.
    bool key(unsigned x, bool pressed = true, bool repeat = false) {
        // The X code goes in the native scan code slot, where the recorder reads it; only A
        // carries text, so the field shows "a" once keys pass through again.
        QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, x,
                        0, 0, x == xA ? QStringLiteral("a") : QString(), repeat);
        QApplication::sendEvent(field, &event);
        return event.isAccepted();
    }

    FakePlatform* fakes = nullptr;
    QWidget window;
    // Both widgets are added to the layout in SetUp, so window owns them and deletes them with
    // itself.
    QLineEdit* field = new QLineEdit;
    HotkeyRecorder* recorder = new HotkeyRecorder;
};

TEST_F(HotkeyRecorderTest, ALetterBeepsAndKeepsListeningThenAModifierIsTaken) {
    button(recorder)->click();
    EXPECT_TRUE(HotkeyStore::shared().isCapturing());
    EXPECT_EQ(button(recorder)->text(), QStringLiteral("Abbrechen"));

    key(xA);
    key(xA, true, true);
    key(xA, false);
    // The press and its repeat each beep; the release does not.
    EXPECT_EQ(fakes->keySender.beeps, 2);
    EXPECT_EQ(recorder->hint(), QStringLiteral("Modifier- oder Funktionstaste wählen"));
    EXPECT_TRUE(recorder->isListening());
    // An empty field shows the letter was swallowed, not delivered.
    EXPECT_EQ(field->text(), QString()); // swallowed

    key(xCapsLock);
    EXPECT_TRUE(recorder->isListening());
    // Caps Lock neither beeps nor ends listening.
    EXPECT_EQ(fakes->keySender.beeps, 2);

    key(xSuperR);
    EXPECT_FALSE(recorder->isListening());
    EXPECT_FALSE(HotkeyStore::shared().isCapturing());
    // Right Super is stored as 54, in the store and in UserDefaults.
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 54);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 54);
    EXPECT_EQ(recorder->hint(), QString());
    EXPECT_EQ(button(recorder)->text(), QStringLiteral("Ändern"));

    // Keys reach the window again.
    key(xA);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}

TEST_F(HotkeyRecorderTest, EscapeKeepsTheOldKeyWithoutABeep) {
    button(recorder)->click();
    key(xEscape);
    EXPECT_FALSE(HotkeyStore::shared().isCapturing());
    // Escape ends capturing but leaves 61 in place.
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 61);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 61);
    EXPECT_EQ(fakes->keySender.beeps, 0);
}

TEST_F(HotkeyRecorderTest, AFunctionKeyIsTakenOnKeyDown) {
    button(recorder)->click();
    key(xF13);
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 105);
    EXPECT_FALSE(recorder->isListening());
}

TEST_F(HotkeyRecorderTest, EveryRecorderShowsTheListeningAndAnyCanEndIt) {
    auto* other = new HotkeyRecorder;
    window.layout()->addWidget(other);
    button(recorder)->click();
    // Every recorder shows the cancel label while any one is listening.
    EXPECT_EQ(button(other)->text(), QStringLiteral("Abbrechen"));
    button(other)->click();
    EXPECT_FALSE(HotkeyStore::shared().isCapturing());
    // The first one's filter went with it: keys reach the window.
    EXPECT_FALSE(recorder->isListening());
    // With capturing ended from the other recorder, this key no longer changes the stored 61.
    key(xSuperR);
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 61);
}

TEST_F(HotkeyRecorderTest, DisappearingStopsListening) {
    button(recorder)->click();
    // Hiding the window alone ends capturing.
    window.hide();
    EXPECT_FALSE(HotkeyStore::shared().isCapturing());
    EXPECT_FALSE(recorder->isListening());
    key(xSuperR);
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 61);
}

} // namespace
} // namespace sagwerk::test
