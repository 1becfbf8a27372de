#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sagwerk {

class ThemeLabel;

// The assistant's navigator: the progress capsules, the step caption, the
// current step in a scroll area, and the bottom bar with "Zurück" and
// "Weiter" ("Los geht's" on the last step). The step lives in the user
// defaults, so every button press is stored at once. Return presses the
// focused button, else the forward button unless it is held back. Tab follows
// the screen as it is at the moment of the press.
class SetupView final : public QWidget {
    Q_OBJECT

public:
    explicit SetupView(std::function<void()> onFinish, QWidget* parent = nullptr);

    static constexpr QSize size{680, 600};

    // The step on screen: the stored one, clamped, as it was when last shown.
    int step() const;
    QWidget* stepView() const { return stepView_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* finishButton() const { return finish_; }
    ThemeLabel* caption() const { return caption_; }
    ThemeLabel* blockedHint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void go(int step);
    // Builds the step's view when the step changed, and sets the capsules,
    // the caption and the buttons.
    void refresh();
    // The bottom bar alone: what a publish of the model service can change.
    void refreshButtons();
    // Focus and tab order for the step just shown, and its announcement.
    void enterStep();
    // The caption, the step's text and why "Weiter" waits, in one announcement.
    QString spokenStep() const;

    std::function<void()> onFinish_;
    QWidget* capsules_;
    ThemeLabel* caption_;
    QScrollArea* scroll_;
    QVBoxLayout* stepStack_;
    QWidget* stepView_ = nullptr;
    int shownStep_ = -1;
    QPushButton* back_;
    ThemeLabel* hint_;
    QPushButton* next_;
    QPushButton* finish_;
};

} // namespace sagwerk
