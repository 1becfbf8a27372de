#pragma once

#include "windows/controls/InstructionsDraft.h"
#include "windows/theme/Card.h"

class QPlainTextEdit;

namespace sagwerk {

class ThemeLabel;

// The card in which the user tells the local model who they are and how they
// write. Saves by itself half a second after the last change and at once when
// it goes away; at most 1000 characters.
class LLMInstructionsCard final : public Card {
    Q_OBJECT

public:
    explicit LLMInstructionsCard(QWidget* parent = nullptr);
    ~LLMInstructionsCard() override;

    QPlainTextEdit* editor() const { return editor_; }
    QString counterText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void edited();
    void refuseExcess(const QString& now);
    void setEditorText(const QString& text);

    InstructionsDraft draft_;
    QPlainTextEdit* editor_;
    ThemeLabel* counter_;
    bool settingText_ = false;
    bool refusing_ = false;
};

} // namespace sagwerk
