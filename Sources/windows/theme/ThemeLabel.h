#pragma once

#include "windows/theme/Theme.h"

#include <QLabel>

class QPainter;

namespace sagwerk {

// A plain-text label in a Theme colour (resolved at paint time) and the
// system font at a pixel size and weight. Still a QLabel for layouts and the
// accessibility bus; rich text is not drawn.
//
//     new ThemeLabel(QStringLiteral("Verlauf"), 13, QFont::Medium, Theme::Tone::secondary);
class ThemeLabel : public QLabel {
    Q_OBJECT

public:
    ThemeLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
               ThemeColor colour = Theme::Tone::text, QWidget* parent = nullptr);

    void setColour(ThemeColor colour);
    ThemeColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The label's ink (dimmed while disabled) and font, for its own painting.
    void preparePainter(QPainter& painter) const;

private:
    ThemeColor colour_;
};

} // namespace sagwerk
