#pragma once

#include "windows/setup/SetupStep.h"

class QPlainTextEdit;

namespace sagwerk {

class HotkeyRecorder;
class ThemeLabel;

// The activation key: the recorder, the gestures with the key's name, and a
// field to try a dictation in. The field's text is never stored, so every
// visit starts with it empty.
class HotkeyStep final : public SetupStep {
    Q_OBJECT

public:
    static constexpr int keyColumnWidth = 150;
    static constexpr int tryoutHeight = 70;

    explicit HotkeyStep(QWidget* parent = nullptr);

    HotkeyRecorder* recorder() const { return recorder_; }
    // The key column of the first gesture line and the try-out sentence.
    ThemeLabel* holdKey() const { return holdKey_; }
    ThemeLabel* tryoutSentence() const { return sentence_; }
    QPlainTextEdit* tryout() const { return tryout_; }

    // The gestures, which are text only; the try-out sentence is the field's description.
    QString spokenText() const override;

private:
    QWidget* gestureCard();
    void refreshKey();

    HotkeyRecorder* recorder_;
    ThemeLabel* holdKey_ = nullptr;
    ThemeLabel* sentence_;
    QPlainTextEdit* tryout_;
};

} // namespace sagwerk
