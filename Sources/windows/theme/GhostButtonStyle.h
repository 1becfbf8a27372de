#pragma once

#include "windows/theme/FilledButtonStyle.h"
#include "windows/theme/Symbol.h"

namespace sagwerk {

// The quiet (secondary) button: medium text in Theme text on the card colour
// with a border outline; the hover grey while pressed.
//
//     auto* cancel = GhostButtonStyle::button(QStringLiteral("Abbrechen"));
class GhostButtonStyle final : public FilledButtonStyle {
    Q_OBJECT

public:
    static GhostButtonStyle* shared();

    static void apply(QPushButton* button);
    static QPushButton* button(const QString& text, std::optional<Symbol> symbol = std::nullopt,
                               QWidget* parent = nullptr);

    static ThemeColor ink() { return Theme::Tone::text; }

protected:
    QFont::Weight weight() const override { return QFont::Medium; }
    ThemeColor labelColour() const override { return ink(); }
    void paintBackground(QPainter& painter, const QRectF& rect, bool pressed) const override;
};

} // namespace sagwerk
