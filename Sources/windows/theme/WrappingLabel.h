#pragma once

#include "windows/theme/ThemeLabel.h"

#include <QStringList>

namespace sagwerk {

// A ThemeLabel that wraps at word boundaries and, where a single word is
// wider than the label, inside the word, so nothing is ever cut. It is as
// wide as its longest line and as tall as its lines at the width it gets.
class WrappingLabel : public ThemeLabel {
    Q_OBJECT

public:
    WrappingLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
                  ThemeColor colour = Theme::Tone::text, QWidget* parent = nullptr);

    // The lines as drawn at `width`.
    QStringList lines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sagwerk
