/*
 * Formats byte counts and download progress as German text: decimal units of 1000, the locale's
 * separators, and decimals per unit with trailing zeros dropped.
 */
#include "windows/controls/ModelListText.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace sagwerk::ModelListText {

QString fileSize(std::int64_t bytes) {
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{
        {{"Byte", 0}, {"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    const QLocale german(QLocale::German, QLocale::Germany);
    // Below 1000 in either sign the value stays whole bytes, with no division.
    if (std::llabs(bytes) < 1000)
        return german.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" Byte");

    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // For example, 1,620,000,000 bytes is divided three times to 1.62 and lands on GB.
    while (unit + 1 < units.size() && std::fabs(value) >= 1000) {
        value /= 1000;
        ++unit;
    }
    double scale = std::pow(10.0, units[unit].decimals);
    double rounded = std::round(value * scale) / scale;
    // 999.96 MB rounds to 1000 MB: that is 1 GB.
    if (std::fabs(rounded) >= 1000 && unit + 1 < units.size()) {
        // The unrounded value is divided again: 999,960,000 bytes is 999.96 MB, which rounds to
        // 1000.0, so it becomes 0.99996 GB, rounded at two decimals to 1.00.
        value /= 1000;
        ++unit;
        scale = std::pow(10.0, units[unit].decimals);
        rounded = std::round(value * scale) / scale;
    }
    QString number = german.toString(rounded, 'f', units[unit].decimals);
    if (units[unit].decimals > 0) {
        const QChar comma = german.decimalPoint().front();
        // Only units with decimals are stripped, so whole numbers such as "1000 KB" keep their
        // zeros; "1,00" becomes "1," and then "1".
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(comma))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

QString progress(double fraction, std::int64_t bytes) {
    // Truncation keeps 0.999 at 99 %, so 100 % appears only when the fraction reaches 1.
    const auto percent = static_cast<long long>(std::trunc(fraction * 100));
    return QString::number(percent) + QStringLiteral(" % von ") + fileSize(bytes);
}

} // namespace sagwerk::ModelListText
