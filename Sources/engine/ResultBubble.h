#pragma once

#include "platform/Panels.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace sagwerk {

// The bubble beside the Wave: a note, and a text that was not pasted with a
// button to copy it. It hides by itself after its time.
class ResultBubble final : public QWidget, public BubblePanel {
    Q_OBJECT

public:
    ResultBubble();

    void show(const std::optional<QString>& text, const QString& note, const QRect& near, DongleDock dock,
              double duration, bool showsMic) override;
    void hide() override;

private:
    QLabel* note_;
    QLabel* text_;
    QPushButton* copy_;
    QTimer hideTimer_;
};

} // namespace sagwerk
