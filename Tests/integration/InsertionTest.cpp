// Insertion on a real X11 desktop: the QClipboard backend, the XTest paste
// shortcut and the restore of the previous clipboard, against a Qt program
// and a terminal emulator. The clipboard is read from outside with xclip.

#include "FocusTargetProcess.h"

#include "engine/Inserter.h"
#include "platform/Platform.h"
#include "platform/linux/AtspiFocusProbe.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/XTestKeySender.h"
#include "support/TerminalWindow.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <memory>

namespace sagwerk::test {
namespace {

using Content = std::map<QString, QByteArray>;

// What another program gets for one target of the clipboard (or of the
// primary selection); none when nobody serves it.
std::optional<QByteArray> readClipboard(const QString& target,
                                        const QString& selection = QStringLiteral("clipboard")) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-o"),
                                          QStringLiteral("-t"), target});
    if (!xclip.waitForStarted(limitMs))
        return std::nullopt;
    if (!eventually([&] { return xclip.state() == QProcess::NotRunning; })) {
        xclip.kill();
        xclip.waitForFinished(limitMs);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

// Every type on offer with its data, without the X11 housekeeping targets.
Content clipboardContent() {
    Content content;
    const auto targets = readClipboard(QStringLiteral("TARGETS"));
    if (!targets)
        return content;
    for (const QByteArray& line : targets->split('\n')) {
        const QString target = QString::fromUtf8(line.trimmed());
        if (target.isEmpty() || target == QLatin1String("TARGETS") || target == QLatin1String("MULTIPLE") ||
            target == QLatin1String("TIMESTAMP") || target == QLatin1String("SAVE_TARGETS") ||
            target == QLatin1String("application/x-qt-image"))
            continue;
        if (const auto data = readClipboard(target))
            content[target] = *data;
    }
    return content;
}

QString clipboardText() {
    return QString::fromUtf8(readClipboard(QStringLiteral("UTF8_STRING")).value_or(QByteArray()));
}

class InsertionTest : public ::testing::Test {
protected:
    // One clipboard for the whole suite: a restore still pending from one test
    // compares change counts of the same clipboard in the next.
    static void SetUpTestSuite() {
        scheduler_ = new QtScheduler;
        clipboard_ = new QtClipboard;
        selection_ = new QtClipboard(QClipboard::Selection);
        focus_ = new AtspiFocusProbe;
        keySender_ = new XTestKeySender(focus_);
    }
    static void TearDownTestSuite() {
        delete keySender_;
        delete focus_;
        delete selection_;
        delete clipboard_;
        delete scheduler_;
    }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        previous_ = platform();
        Platform p = previous_;
        p.scheduler = scheduler_;
        p.clipboard = clipboard_;
        p.selection = selection_;
        p.focus = focus_;
        p.keySender = keySender_;
        setPlatform(p);
    }
    void TearDown() override { setPlatform(previous_); }

    // Starts the target with its line edit focused and empty.
    std::unique_ptr<FocusTargetProcess> startTarget() {
        auto target = std::make_unique<FocusTargetProcess>();
        EXPECT_TRUE(target->started());
        EXPECT_TRUE(target->focus("edit"));
        EXPECT_TRUE(target->clear());
        return target;
    }

    // The target copies something. A user's copy comes long before the
    // dictation ends, by which time we have seen the change; a copy made in
    // the very millisecond of the paste could lose against our stale server
    // time.
    static bool copyIn(FocusTargetProcess& target, const QByteArray& command) {
        const int changes = clipboard_->changeCount();
        return target.ask(command, "copied") &&
               eventually([&] { return clipboard_->changeCount() != changes; });
    }
    static bool copyIn(FocusTargetProcess& target, const QString& text) {
        return copyIn(target, "copy-text " + text.toUtf8().toHex());
    }

    static inline QtScheduler* scheduler_ = nullptr;
    static inline QtClipboard* clipboard_ = nullptr;
    static inline QtClipboard* selection_ = nullptr;
    static inline AtspiFocusProbe* focus_ = nullptr;
    static inline XTestKeySender* keySender_ = nullptr;

private:
    Platform previous_;
};

// Keys the user still holds when the paste goes out are lifted for it and
// never pressed again on the user's behalf: once the user lets go, no key is
// down on any keyboard, and the next paste works. The X server's own keyboard
// device stands for a physical keyboard; keys of the XTest device are what
// remote desktops and on-screen keyboards send.
TEST_F(InsertionTest, PastedTextArrivesExactly) {
    auto target = startTarget();
    using Device = XTestKeyboard::Device;
    struct Row {
        const char* name;
        QString text;
        std::vector<unsigned> held; // down when the paste goes out
        Device device;
        bool letGoDuringThePaste;
    };
    const std::vector<unsigned> ctrlSuperV{XTestKeyboard::leftControl, XTestKeyboard::leftSuper,
                                           XTestKeyboard::v};
    const std::vector<Row> rows{
        {"umlauts",
         QStringLiteral("Grüße aus Köln – schön, daß es klappt! €"),
         {},
         Device::serverKeyboard,
         false},
        {"line breaks", QStringLiteral("Zeile eins\nZeile zwei\n"), {}, Device::serverKeyboard, false},
        {"right Alt still held",
         QStringLiteral("Äpfel, Öl und Übermut"),
         {XTestKeyboard::rightAlt},
         Device::serverKeyboard,
         false},
        {"right Alt let go during the paste",
         QStringLiteral("Losgelassen"),
         {XTestKeyboard::rightAlt},
         Device::serverKeyboard,
         true},
        {"Ctrl+Super+V still held", QStringLiteral("Noch in der Hand"), ctrlSuperV, Device::serverKeyboard,
         false},
        {"Ctrl+Super+V held on the XTest keyboard", QStringLiteral("Über XTest gehalten"), ctrlSuperV,
         Device::xtest, false},
        {"right Alt held on the XTest keyboard",
         QStringLiteral("Fernsteuerung"),
         {XTestKeyboard::rightAlt},
         Device::xtest,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(target->clear());
        XTestKeyboard keyboard(row.device);
        ASSERT_TRUE(keyboard.connected()) << "the X server has no keyboard device of its own";
        const auto letGo = [&] {
            for (unsigned key : row.held)
                keyboard.release(key);
        };
        for (unsigned key : row.held)
            keyboard.press(key);
        if (row.letGoDuringThePaste)
            keySender_->setAfterPasteKeys(letGo);
        Inserter::paste(row.text, true);
        keySender_->setAfterPasteKeys(nullptr);
        EXPECT_TRUE(target->waitForText(row.text)) << "got: " << target->lastText().toStdString();

        const std::string whileHeld = XTestKeyboard::keysDownAnywhere();
        EXPECT_EQ(whileHeld.find("XTEST keyboard:"), std::string::npos)
            << "pressed again on the user's behalf:\n"
            << whileHeld;
        letGo();
        EXPECT_EQ(XTestKeyboard::keysDownAnywhere(), "") << "left down after the user let go";
        keepServing(100);
        EXPECT_EQ(target->lastText(), row.text) << "the user's release typed something";
    }
}

// A layout without Control (or Shift) keys: nothing to paste with, and no X
// error, which would end the program.
TEST_F(InsertionTest, ALayoutWithoutControlPastesNothingAndSurvives) {
    auto target = startTarget();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* before = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
    std::vector<KeySym> without(before, before + (last - first + 1) * perKey);
    for (KeySym& keysym : without)
        if (keysym == XK_Control_L || keysym == XK_Control_R || keysym == XK_Shift_L || keysym == XK_Shift_R)
            keysym = NoSymbol;
    XChangeKeyboardMapping(display, first, perKey, without.data(), last - first + 1);
    XSync(display, False);

    Inserter::paste(QStringLiteral("Ohne Steuerung"), false);
    QTest::qWait(300);
    EXPECT_EQ(target->lastText(), QString());

    XChangeKeyboardMapping(display, first, perKey, before, last - first + 1);
    XSync(display, False);
    XFree(before);
    XCloseDisplay(display);
}

TEST_F(InsertionTest, ImageAndFilesComeBackWithAllTheirTypes) {
    auto target = startTarget();
    ASSERT_TRUE(copyIn(*target, QByteArray("copy-image-and-files")));
    const Content before = clipboardContent();
    ASSERT_TRUE(before.count(QStringLiteral("image/png")) && before.count(QStringLiteral("text/uri-list")))
        << "the target offers no image and files";

    const int changes = clipboard_->changeCount();
    Inserter::paste(QStringLiteral("Bildunterschrift"), true);
    EXPECT_TRUE(target->waitForText(QStringLiteral("Bildunterschrift")));
    // The paste itself changes the clipboard twice (clear, write), the
    // restore twice more.
    ASSERT_TRUE(eventually([&] { return clipboard_->changeCount() >= changes + 4; }));
    // Served by us now, not by the program that copied them.
    target.reset();
    const Content after = clipboardContent();
    for (const auto& [type, data] : before) {
        const auto found = after.find(type);
        EXPECT_TRUE(found != after.end() && found->second == data) << "type " << type.toStdString();
    }
    // Qt serves "text/plain" under the X11 text names as well (STRING and
    // TEXT in Latin-1); nothing else may be added.
    const QString plain = QString::fromUtf8(
        before.count(QStringLiteral("text/plain")) ? before.at(QStringLiteral("text/plain")) : QByteArray());
    for (const auto& [type, data] : after) {
        if (before.count(type))
            continue;
        const QString text = type == QLatin1String("UTF8_STRING") ? QString::fromUtf8(data)
                             : type == QLatin1String("STRING") || type == QLatin1String("TEXT")
                                 ? QString::fromLatin1(data)
                                 : QString();
        EXPECT_TRUE(!plain.isEmpty() && text == plain) << "new type " << type.toStdString();
    }
}

// The snapshot asks only for data: a request for DELETE or INSERT_* makes
// the owner act, and resource ids mean nothing once we serve them.
TEST_F(InsertionTest, SnapshotAsksForDataTypesOnly) {
    auto target = startTarget();
    ASSERT_TRUE(copyIn(*target, QByteArray("copy-with-actions")));

    const int changes = clipboard_->changeCount();
    Inserter::paste(QStringLiteral("Diktat"), true);
    EXPECT_TRUE(target->waitForText(QStringLiteral("Diktat")));
    ASSERT_TRUE(eventually([&] { return clipboard_->changeCount() >= changes + 4; }));

    const auto answer = target->ask("requests", "requests ");
    ASSERT_TRUE(answer);
    const QStringList requested = QString::fromUtf8(QByteArray::fromHex(*answer)).split(QLatin1Char(','));
    for (const char* type : {"DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "PIXMAP", "BITMAP", "DRAWABLE",
                             "WINDOW", "COLORMAP"})
        EXPECT_FALSE(requested.contains(QString::fromLatin1(type)))
            << type << " was requested: " << requested.join(' ').toStdString();
    EXPECT_TRUE(requested.contains(QStringLiteral("application/x-focus-target")))
        << requested.join(' ').toStdString();

    // Served by us now, data types intact.
    target.reset();
    EXPECT_EQ(clipboardText(), QStringLiteral("Notiz"));
    EXPECT_EQ(readClipboard(QStringLiteral("application/x-focus-target")), QByteArray("eigene Daten"));
    const QByteArray targets = readClipboard(QStringLiteral("TARGETS")).value_or(QByteArray());
    EXPECT_FALSE(targets.split('\n').contains("DELETE")) << targets.toStdString();
}

TEST_F(InsertionTest, EmptyClipboardKeepsTheDictatedText) {
    auto target = startTarget();
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(eventually([] { return !readClipboard(QStringLiteral("TARGETS")); }))
        << "the clipboard is not empty";

    Inserter::paste(QStringLiteral("Bleibt liegen"), true);
    EXPECT_TRUE(target->waitForText(QStringLiteral("Bleibt liegen")));
    keepServing(1000);
    EXPECT_EQ(clipboardText().toStdString(), "Bleibt liegen");
}

TEST_F(InsertionTest, CopyRightAfterThePasteIsNotOverwritten) {
    auto target = startTarget();
    ASSERT_TRUE(copyIn(*target, QStringLiteral("vorher")));

    QElapsedTimer sincePaste;
    sincePaste.start();
    Inserter::paste(QStringLiteral("Diktat"), true);
    ASSERT_TRUE(target->waitForText(QStringLiteral("Diktat")));
    ASSERT_TRUE(copyIn(*target, QStringLiteral("danach kopiert")));
    ASSERT_LT(sincePaste.elapsed(), 450) << "the copy came too late to show anything";

    keepServing(1500);
    EXPECT_EQ(clipboardText().toStdString(), "danach kopiert");
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
}

TEST_F(InsertionTest, TargetThatFetchesLateStillGetsTheDictatedText) {
    auto target = startTarget();
    ASSERT_TRUE(copyIn(*target, QStringLiteral("alter Inhalt")));
    ASSERT_TRUE(target->ask("slow 1500", "slow"));

    Inserter::paste(QStringLiteral("Diktat für Langsame"), true);
    EXPECT_TRUE(target->waitForText(QStringLiteral("Diktat für Langsame")))
        << "got: " << target->lastText().toStdString();
    // Once fetched, the old content comes back.
    EXPECT_TRUE(eventually([] { return clipboardText() == QStringLiteral("alter Inhalt"); }));
}

// Another program owns the clipboard (or the primary selection) with text.
bool offerElsewhere(const QString& selection, const QByteArray& text, QtClipboard& seen) {
    const int changes = seen.changeCount();
    QProcess xclip;
    // xclip serves in the background until another owner takes over.
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection});
    xclip.write(text);
    xclip.closeWriteChannel();
    return xclip.waitForFinished(limitMs) && eventually([&] { return seen.changeCount() != changes; });
}

// Most terminals paste the clipboard with Ctrl+Shift+V (Ctrl+V types a
// literal ^V); xterm as it comes has no such binding and passes ^V on, but
// pastes the primary selection with Shift+Insert. Each is found by its
// WM_CLASS (neither has an accessibility tree) and gets the text byte for
// byte; the user's clipboard and selection come back, and a terminal that
// reads the clipboard leaves the selection alone.
TEST_F(InsertionTest, TerminalsReceiveTheTextThroughTheirOwnPasteKeys) {
    const QString text = QStringLiteral("Grüße aus dem Terminal\nzweite Zeile");
    // Both send a pasted line break as the Return key does.
    const QByteArray arrives = text.toUtf8().replace('\n', '\r');
    for (const auto kind : {TerminalWindow::Kind::xterm, TerminalWindow::Kind::st}) {
        TerminalWindow terminal(kind);
        SCOPED_TRACE(kind == TerminalWindow::Kind::xterm ? "xterm" : "st");
        ASSERT_TRUE(terminal.start(limitMs)) << terminal.error().toStdString();
        ASSERT_TRUE(offerElsewhere(QStringLiteral("clipboard"), "kopiert", *clipboard_));
        ASSERT_TRUE(offerElsewhere(QStringLiteral("primary"), "markiert", *selection_));
        const int selectionChanges = selection_->changeCount();

        Inserter::paste(text, true);
        QByteArray received;
        EXPECT_TRUE(eventually([&] {
            received = terminal.received();
            return received == arrives;
        })) << "got: "
            << received.toHex().toStdString();
        EXPECT_TRUE(eventually([] { return clipboardText() == QStringLiteral("kopiert"); }))
            << clipboardText().toStdString();
        EXPECT_EQ(readClipboard(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")),
                  QByteArray("markiert"));
        if (terminal.pasteKeys() != PasteKeys::shiftInsert) {
            EXPECT_EQ(selection_->changeCount(), selectionChanges) << "the selection changed hands";
        }
    }
}

} // namespace
} // namespace sagwerk::test
