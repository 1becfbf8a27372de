// A small Qt program for the insertion and focus tests: a line edit, a button
// and a list. Driven by lines on standard input; answers and reports on
// standard output, one line each, text as hex-encoded UTF-8:
//   focus edit|button|list  -> "focused NAME" once that widget has the focus
//                              in the active window
//   text                    -> "text HEX" (the line edit's text)
//   clear                   -> "cleared"
//   slow MS                 -> "slow": a paste shortcut in the line edit
//                              fetches the clipboard only MS later
//   copy-text HEX           -> "copied": the clipboard holds that text
//   copy-image-and-files    -> "copied": an image and two files
//   copy-with-actions       -> "copied": text, a data type of its own and
//                              targets that act or name server resources
//   requests                -> "requests HEX": the types asked of that
//                              content so far, comma-separated
//   keys                    -> "keys HEX": the key presses its widgets got,
//                              modifier keys on their own and keys without
//                              a symbol (nobody's key) left out
//                              since the last asking, comma-separated in
//                              Qt's portable text ("Esc", "Ctrl+Meta+V")
//   quit
// Unasked: "changed HEX" whenever the line edit's text changes.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray hex(const QString& text) {
    return text.toUtf8().toHex();
}

// Delays the line edit's paste: a target that is slow to fetch the clipboard.
class SlowPaste final : public QObject {
public:
    explicit SlowPaste(QLineEdit* edit)
        : QObject(edit)
        , edit_(edit) {}

    int delayMs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (delayMs > 0 && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            QTimer::singleShot(delayMs, edit_, &QLineEdit::paste);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* edit_;
};

// Every key press that reaches one of the target's widgets.
class KeyLog final : public QObject {
public:
    QStringList keys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            static const QSet<int> modifiers{Qt::Key_Shift,   Qt::Key_Control,  Qt::Key_Meta,
                                             Qt::Key_Alt,     Qt::Key_AltGr,    Qt::Key_Super_L,
                                             Qt::Key_Super_R, Qt::Key_CapsLock, Qt::Key_NumLock};
            const bool symbol = key->key() != 0 && key->key() != Qt::Key_unknown;
            if (!key->isAutoRepeat() && symbol && !modifiers.contains(key->key()))
                keys << QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText);
        }
        return QObject::eventFilter(watched, event);
    }
};

QMimeData* imageAndFiles() {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(8, 8, 20, 12, QColor(200, 40, 40));
    painter.end();
    auto* data = new QMimeData;
    data->setImageData(image);
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/Bild 1.png")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/Übersicht.pdf"))});
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArrayLiteral("copy\nfile:///tmp/Bild%201.png\nfile:///tmp/%C3%9Cbersicht.pdf"));
    return data;
}

// Content that notes every type another client asks for.
QStringList requested;

class NotingMimeData final : public QMimeData {
protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        requested << mimeType;
        return QMimeData::retrieveData(mimeType, type);
    }
};

QMimeData* textWithActions() {
    auto* data = new NotingMimeData;
    data->setText(QStringLiteral("Notiz"));
    data->setData(QStringLiteral("application/x-focus-target"), QByteArrayLiteral("eigene Daten"));
    for (const char* target : {"DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "PIXMAP", "BITMAP",
                               "DRAWABLE", "WINDOW", "COLORMAP"})
        data->setData(QString::fromLatin1(target), QByteArrayLiteral("\x01\0\0\0"));
    return data;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A key reaches the focus widget first: one entry per press.
    KeyLog keyLog;

    QWidget window;
    window.setWindowTitle(QStringLiteral("FocusTarget"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Knopf"));
    auto* list = new QListWidget;
    list->addItems({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")});
    list->setCurrentRow(0);
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(list);
    for (QWidget* widget :
         {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(list)})
        widget->installEventFilter(&keyLog);
    auto* slow = new SlowPaste(edit);
    edit->installEventFilter(slow);
    QObject::connect(edit, &QLineEdit::textChanged,
                     [](const QString& text) { reply("changed " + hex(text)); });
    window.resize(360, 280);
    window.show();

    const auto focusWhenActive = [&](QWidget* widget, const QByteArray& name) {
        auto* timer = new QTimer(&window);
        QObject::connect(timer, &QTimer::timeout, [&window, widget, name, timer] {
            if (window.isActiveWindow() && QApplication::focusWidget() == widget) {
                timer->deleteLater();
                reply("focused " + name);
                return;
            }
            window.raise();
            window.activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
        });
        timer->start(20);
    };

    const auto handle = [&](const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& command = words.constFirst();
        const QByteArray argument = words.size() > 1 ? words.at(1) : QByteArray();
        if (command == "focus") {
            QWidget* widget = argument == "button" ? static_cast<QWidget*>(button)
                              : argument == "list" ? static_cast<QWidget*>(list)
                                                   : static_cast<QWidget*>(edit);
            focusWhenActive(widget, argument);
        } else if (command == "text") {
            reply("text " + hex(edit->text()));
        } else if (command == "clear") {
            edit->clear();
            reply("cleared");
        } else if (command == "slow") {
            slow->delayMs = argument.toInt();
            reply("slow");
        } else if (command == "copy-text") {
            QApplication::clipboard()->setText(QString::fromUtf8(QByteArray::fromHex(argument)));
            reply("copied");
        } else if (command == "copy-image-and-files") {
            QApplication::clipboard()->setMimeData(imageAndFiles());
            reply("copied");
        } else if (command == "copy-with-actions") {
            requested.clear();
            QApplication::clipboard()->setMimeData(textWithActions());
            reply("copied");
        } else if (command == "requests") {
            reply("requests " + hex(requested.join(QLatin1Char(','))));
        } else if (command == "keys") {
            reply("keys " + hex(keyLog.keys.join(QLatin1Char(','))));
            keyLog.keys.clear();
        } else if (command == "quit") {
            QApplication::quit();
        }
    };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone.
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                handle(line);
        }
    });
    return QApplication::exec();
}
