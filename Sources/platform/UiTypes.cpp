/*
 * Converts DongleDock to and from its stored text name. dongleDockFrom tries each of the four
 * values in turn against toString.
 */
#include "platform/UiTypes.h"

namespace sagwerk {

QString toString(DongleDock dock) {
    switch (dock) {
    case DongleDock::bottom:
        return QStringLiteral("bottom");
    case DongleDock::left:
        return QStringLiteral("left");
    case DongleDock::right:
        return QStringLiteral("right");
    case DongleDock::free:
        return QStringLiteral("free");
    }
    // Reached only for a value outside the four enumerators, which falls back to "bottom".
    return QStringLiteral("bottom");
}

std::optional<DongleDock> dongleDockFrom(const QString& raw) {
    for (auto dock : {DongleDock::bottom, DongleDock::left, DongleDock::right, DongleDock::free})
        if (toString(dock) == raw)
            return dock;
    // Any other text, empty or differing only in case, gives none.
    return std::nullopt;
}

} // namespace sagwerk
