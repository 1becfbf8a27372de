#include "windows/controls/HotkeyRecorder.h"

#include "engine/HotkeyStore.h"
#include "platform/Clipboard.h"
#include "platform/Hotkey.h"
#include "platform/Platform.h"
#include "stores/Scheduler.h"
#include "windows/Accessible.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace sagwerk {

namespace {

// The current key's name on the soft accent in a rounded rectangle.
class KeyName final : public ThemeLabel {
public:
    KeyName()
        : ThemeLabel(QString(), 13, QFont::DemiBold, Theme::Tone::accent) {
        setFont(Theme::monospaced(13, QFont::DemiBold));
        setContentsMargins(10, 5, 10, 5);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(Theme::roundedRect(QRectF(rect()), 8), Theme::accentSoft());
        }
        ThemeLabel::paintEvent(event);
    }
};

} // namespace

HotkeyRecorder::HotkeyRecorder(QWidget* parent)
    : QWidget(parent)
    , store_(HotkeyStore::shared())
    , listeningText_(new ThemeLabel(QString(), 12, QFont::Medium, Theme::Tone::accent))
    , keyName_(new KeyName)
    , button_(GhostButtonStyle::button(QString())) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(listeningText_, 0, Qt::AlignVCenter);
    layout->addWidget(keyName_, 0, Qt::AlignVCenter);
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    connect(button_, &QPushButton::clicked, this, [this] {
        if (store_.isCapturing())
            stop();
        else
            start();
    });
    connect(&store_, &HotkeyStore::keyCodeChanged, this, &HotkeyRecorder::refresh);
    connect(&store_, &HotkeyStore::capturingChanged, this, [this] {
        // Another recorder ended the listening: this one's filter goes too.
        if (!store_.isCapturing() && listening_)
            stop();
        refresh();
    });
    refresh();
}

HotkeyRecorder::~HotkeyRecorder() {
    if (listening_) {
        qApp->removeEventFilter(this);
        listening_ = false;
        store_.setCapturing(false);
    }
}

void HotkeyRecorder::start() {
    store_.setCapturing(true);
    hint_.clear();
    keys_ = {};
    pendingKey_.reset();
    // Only events that reach the program's own windows pass through here.
    qApp->installEventFilter(this);
    listening_ = true;
    refresh();
    Accessible::announce(this, listeningText_->text());
    // Pressed from the keyboard, the button now cancels: say so.
    Accessible::announceName(button_);
}

void HotkeyRecorder::stop() {
    if (listening_)
        qApp->removeEventFilter(this);
    listening_ = false;
    store_.setCapturing(false);
    hint_.clear();
    refresh();
}

void HotkeyRecorder::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stop();
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no shortcut of the window fires while listening.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Swallowed at its first sight, so it reaches no control and travels
        // no further.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Shift+Tab move on through the controls, as everywhere.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (event->type() != QEvent::KeyPress)
                return true;
            pendingKey_.reset();
            stop();
            return false;
        }
        // Without the key listener's table no key can be told apart.
        const KeyListener* listener = platform().keys;
        if (!listener)
            return true;
        const auto translated = keys_.translate(*listener, event->type() == QEvent::KeyPress,
                                                key->nativeScanCode(), key->isAutoRepeat());
        if (translated)
            handle(*translated);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HotkeyRecorder::handle(const KeyEvent& event) {
    if (const auto pending = std::exchange(pendingKey_, std::nullopt)) {
        if (event.type == KeyEvent::Type::FlagsChanged && event.keyCode == *pending) {
            store_.setKeyCode(*pending);
            stop();
            return;
        }
    }
    switch (HotkeyCapture::decide(event.type, event.keyCode, event.flags)) {
    case HotkeyCapture::Verdict::cancel:
        stop();
        break;
    case HotkeyCapture::Verdict::take:
        if (HotkeyCapture::takenOnRelease(event.keyCode)) {
            pendingKey_ = event.keyCode;
            break;
        }
        // The press is the recorder's: the gestures must not start a dictation with it.
        if (platform().scheduler)
            store_.notePressTaken(event.keyCode, platform().scheduler->now());
        store_.setKeyCode(event.keyCode);
        stop();
        break;
    case HotkeyCapture::Verdict::reject:
        hint_ = HotkeyCapture::rejectHint;
        refresh();
        Accessible::announce(this, hint_);
        if (platform().keySender)
            platform().keySender->beep();
        break;
    case HotkeyCapture::Verdict::ignore:
        break;
    }
}

void HotkeyRecorder::refresh() {
    const bool capturing = store_.isCapturing();
    listeningText_->setVisible(capturing);
    keyName_->setVisible(!capturing);
    listeningText_->setText(hint_.isEmpty() ? QStringLiteral("Taste drücken …") : hint_);
    keyName_->setText(Hotkey::name(store_.keyCode()));
    keyName_->setAccessibleName(Hotkey::spoken(keyName_->text()));
    button_->setText(capturing ? QStringLiteral("Abbrechen") : QStringLiteral("Ändern"));
    // What the button acts on, and the key it would change.
    button_->setAccessibleName(capturing ? QStringLiteral("Tastenwahl abbrechen")
                                         : QStringLiteral("Aktivierungstaste ändern"));
    button_->setAccessibleDescription(capturing ? listeningText_->text()
                                                : QStringLiteral("Jetzt: ") + keyName_->accessibleName());
}

} // namespace sagwerk
