#pragma once

#include "windows/theme/Theme.h"

#include <QIcon>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

class QPainter;

namespace sagwerk {

// A symbol image by its name ("xmark", "doc.on.doc", ...). Every name maps,
// through one table, to a monochrome SVG of ours in Resources/icons, which is
// tinted when it is painted. A name missing from the table does not compile:
//
//     IconButton("trash", ...)      // fine
//     IconButton("trashcan", ...)   // error: not a symbol
//
// Names that arrive at run time go through Symbol::named().
class Symbol final {
public:
    static constexpr std::array<std::string_view, 24> names{
        "arrow.clockwise",
        "arrow.right",
        "arrow.up.arrow.down",
        "character.book.closed",
        "checkmark",
        "checkmark.circle.fill",
        "chevron.up.chevron.down",
        "clock",
        "doc.on.doc",
        "escape",
        "exclamationmark.triangle",
        "exclamationmark.triangle.fill",
        "gearshape",
        "hand.tap",
        "magnifyingglass",
        "pencil",
        "play.fill",
        "plus",
        "repeat",
        "text.append",
        "text.quote",
        "trash",
        "waveform",
        "xmark",
    };

    consteval Symbol(const char* name)
        : index_(indexOf(name)) {} // NOLINT: implicit on purpose

    static std::optional<Symbol> named(const QString& name);
    static Symbol at(std::size_t index);

    QString name() const;
    // The compiled-in SVG, ":/icons/<name>.svg".
    QString resourcePath() const;

    // The side of the square a symbol takes beside text of `pixelSize`.
    static int boxFor(int pixelSize);

    // Paints the symbol in `colour`, fitted and centred in `box`, sharp at
    // the painter's device pixel ratio.
    void paint(QPainter& painter, const QRectF& box, const QColor& colour) const;
    // The symbol as an icon whose colour is resolved each time it is painted
    // (for buttons, menus and actions).
    QIcon icon(ThemeColor colour = Theme::Tone::text) const;

    bool operator==(const Symbol&) const = default;

private:
    explicit constexpr Symbol(std::size_t index, int)
        : index_(index) {}

    static consteval std::size_t indexOf(std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return i;
        throw "no icon of this name in Resources/icons";
    }

    std::size_t index_;
};

} // namespace sagwerk
