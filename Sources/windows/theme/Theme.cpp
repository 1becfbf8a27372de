/*
 * Maps each Tone to a colour at call time. Greys come from a light and dark pair chosen by
 * isDark(), which reads the active window colour of the application palette; the accent and its 12
 * % variant are fixed. ThemeColor::resolve passes its variant to these functions, so a stored
 * ThemeColor yields the current appearance's colour. Fonts start from the application font or the
 * fixed-pitch system font, with pixel size and weight applied.
 */
#include "windows/theme/Theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace sagwerk::Theme {

namespace {

// Channel levels from 0 to 1 for a tone in the light and the dark appearance.
struct Grey {
    float light, dark;
};

Grey greyOf(Tone tone) {
    switch (tone) {
    case Tone::background:
        return {0.985f, 0.055f};
    case Tone::sidebar:
        return {0.955f, 0.085f};
    case Tone::card:
        return {1.0f, 0.105f};
    case Tone::border:
        return {0.90f, 0.18f};
    case Tone::hover:
        return {0.955f, 0.14f};
    case Tone::text:
        return {0.05f, 0.96f};
    case Tone::secondary:
    case Tone::accent:
    case Tone::accentSoft:
        break;
    }
    // Secondary falls through to this pair; resolve returns both accent tones before it reaches
    // greyOf.
    return {0.45f, 0.62f};
}

const QColor accentColour = QColor::fromRgbF(0.48f, 0.36f, 0.98f, 1.0f);

} // namespace

bool isDark(const QPalette& palette) {
    // The appearance sets the window colour to the background grey; a window
    // colour darker than mid-grey is a dark appearance, the desktop's own
    // dark palettes included.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool isDark() {
    return isDark(QGuiApplication::palette());
}

QColor resolve(Tone tone, bool dark) {
    if (tone == Tone::accent)
        return accentColour;
    if (tone == Tone::accentSoft) {
        QColor soft = accentColour;
        // The soft accent is the same violet at 12 % alpha.
        soft.setAlphaF(0.12f);
        return soft;
    }
    const Grey grey = greyOf(tone);
    const float level = dark ? grey.dark : grey.light;
    // The three channels are equal, so each tone is a neutral grey: text in the dark appearance is
    // 0.96.
    return QColor::fromRgbF(level, level, level, 1.0f);
}

QColor resolve(Tone tone) {
    return resolve(tone, isDark());
}

QColor orange() {
    return isDark() ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monospaced(int pixelSize, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // The radius is capped at half the shorter side: radius 8 on a 10-high rect becomes 5, which
    // draws a pill.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace sagwerk::Theme

namespace sagwerk {

QColor ThemeColor::resolve() const {
    if (const auto* tone = std::get_if<Theme::Tone>(&value_))
        return Theme::resolve(*tone);
    if (std::holds_alternative<Warning>(value_))
        return Theme::orange();
    // Otherwise a fixed QColor is held and returned unchanged.
    return std::get<QColor>(value_);
}

} // namespace sagwerk
