#pragma once

#include "windows/theme/FilledButtonStyle.h"
#include "windows/theme/Symbol.h"

namespace sagwerk {

// The prominent button of a screen or bubble: white semibold text on the
// accent, which dims to 80 % while pressed. No separate disabled look: lower
// the button's opacity where it should look disabled.
//
//     auto* save = AccentButtonStyle::button(QStringLiteral("Speichern"));
//     auto* add = AccentButtonStyle::button(QStringLiteral("Neues Wort"), Symbol("plus"));
//     AccentButtonStyle::apply(existingPushButton);
class AccentButtonStyle final : public FilledButtonStyle {
    Q_OBJECT

public:
    // The one instance (owned by the application object).
    static AccentButtonStyle* shared();

    static void apply(QPushButton* button);
    static QPushButton* button(const QString& text, std::optional<Symbol> symbol = std::nullopt,
                               QWidget* parent = nullptr);

    // The label's colour, for symbols a caller puts into the label itself.
    static ThemeColor ink() { return ThemeColor(Qt::white); }

protected:
    QFont::Weight weight() const override { return QFont::DemiBold; }
    ThemeColor labelColour() const override { return ink(); }
    void paintBackground(QPainter& painter, const QRectF& rect, bool pressed) const override;
};

} // namespace sagwerk
