#pragma once

#include "windows/controls/HotkeyCapture.h"

#include <QWidget>

class QPushButton;

namespace sagwerk {

class HotkeyStore;
class ThemeLabel;

// Picks the activation key: shows the current key and a button; while it
// listens, the next modifier or function key pressed in one of the program's
// windows becomes the key. Keys typed into other applications are not seen.
class HotkeyRecorder final : public QWidget {
    Q_OBJECT

public:
    explicit HotkeyRecorder(QWidget* parent = nullptr);
    ~HotkeyRecorder() override;

    // Whether this recorder's key filter is installed.
    bool isListening() const { return listening_; }
    const QString& hint() const { return hint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();
    void stop();
    void handle(const KeyEvent& event);
    void refresh();

    HotkeyStore& store_;
    bool listening_ = false;
    QString hint_;
    HotkeyCapture::NativeKeys keys_;
    std::optional<std::int64_t> pendingKey_; // down, stored when it comes up alone
    ThemeLabel* listeningText_;
    ThemeLabel* keyName_;
    QPushButton* button_;
};

} // namespace sagwerk
