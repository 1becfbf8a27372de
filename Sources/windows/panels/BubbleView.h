#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace sagwerk {

class ThemeLabel;

// The bubble's content: the note row (microphone glyph, note, close button)
// and, for a text, the text (at most five lines) and the copy button. 300
// wide with a padding of 14, on an opaque dark grey rounded rectangle.
class BubbleView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 300;
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr qreal radius = 16;
    static constexpr int maxLines = 5;

    BubbleView(std::optional<QString> text, const QString& note, bool showsMic, QWidget* parent = nullptr);

    std::function<void()> onCopy;
    std::function<void()> onClose;

    bool copied() const { return copied_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }
    ThemeLabel* noteLabel() const { return note_; }
    QWidget* textView() const { return text_; }
    QWidget* micGlyph() const { return mic_; }

    // The microphone outline in `rect` (top-left origin).
    static QPainterPath micPath(const QRectF& rect);
    // The rounded rectangle of the background.
    static QPainterPath shape(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeLabel* note_;
    QPushButton* close_;
    QWidget* mic_ = nullptr;
    QWidget* text_ = nullptr;
    QPushButton* copy_ = nullptr;
    bool copied_ = false;
};

} // namespace sagwerk
