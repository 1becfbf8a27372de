#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

#include <variant>

class QPalette;

namespace sagwerk {

// The program's colours and fonts. Every colour is resolved when it is
// asked for, against the appearance the program currently applies (light or
// dark, see Appearance), so painting code asks at paint time and never keeps
// a resolved colour: a change of the appearance then repaints every open
// window in the new colours.
namespace Theme {

// The named colours: seven greys with a light and a dark value, the accent
// and its soft variant.
enum class Tone {
    background, // behind every page of the main window
    sidebar,    // the main window's sidebar column
    card,       // cards, text fields, ghost buttons at rest, the selected sidebar entry
    border,     // every 1-pt outline and divider
    hover,      // fills under the pointer, pressed ghost buttons
    text,       // primary text
    secondary,  // secondary text, captions, icon-button tints
    accent,     // the violet of the status image; the same in light and dark
    accentSoft, // the accent at 12 % opacity, behind accent symbols and text
};

// The dark test: whether `palette` (by default the application's, which the
// appearance preference sets) is a dark one. Anything that is not clearly
// dark draws light.
bool isDark();
bool isDark(const QPalette& palette);

QColor resolve(Tone tone, bool dark);
QColor resolve(Tone tone);

inline QColor background() {
    return resolve(Tone::background);
}
inline QColor sidebar() {
    return resolve(Tone::sidebar);
}
inline QColor card() {
    return resolve(Tone::card);
}
inline QColor border() {
    return resolve(Tone::border);
}
inline QColor hover() {
    return resolve(Tone::hover);
}
inline QColor text() {
    return resolve(Tone::text);
}
inline QColor secondary() {
    return resolve(Tone::secondary);
}
inline QColor accent() {
    return resolve(Tone::accent);
}
inline QColor accentSoft() {
    return resolve(Tone::accentSoft);
}

// The desktop's orange for warnings and errors (not a Theme tone, but it
// also has a light and a dark value).
QColor orange();

// "The system font at N pt with weight W": the application font's family at
// pixel size N. Semibold is QFont::DemiBold, medium QFont::Medium.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// The monospaced design at that size: the desktop's fixed-pitch font.
QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal);

// A rounded rectangle with corners of `radius`, as every card, field and
// button draws it.
QPainterPath roundedRect(const QRectF& rect, qreal radius);

} // namespace Theme

// A colour to paint with that is either a Theme tone or the warning orange,
// resolved each time it is asked for, or a fixed colour (the white of a bubble).
class ThemeColor final {
public:
    // Theme::orange(), in the appearance at hand when painted.
    static ThemeColor orange() { return ThemeColor(Warning{}); }

    ThemeColor(Theme::Tone tone)
        : value_(tone) {} // NOLINT: implicit on purpose
    ThemeColor(const QColor& colour)
        : value_(colour) {} // NOLINT
    ThemeColor(Qt::GlobalColor colour)
        : value_(QColor(colour)) {} // NOLINT

    QColor resolve() const;

    bool operator==(const ThemeColor&) const = default;

private:
    struct Warning {
        bool operator==(const Warning&) const = default;
    };
    explicit ThemeColor(Warning warning)
        : value_(warning) {}

    std::variant<Theme::Tone, QColor, Warning> value_;
};

} // namespace sagwerk
