/*
 * Formats numbers and dates for German readers, whatever the system locale is. Whole numbers are
 * grouped by hand with points, and negative ones get a U+2212 minus. Decimals are rounded once to
 * whole tenths and then split into a grouped integer part and one digit. Dates go through one
 * shared German locale.
 */
#include "windows/pages/GermanFormat.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace sagwerk::GermanFormat {

namespace {

// Built once on first use and shared by every date function, so the system's default locale never
// takes part.
const QLocale& german() {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

const QChar minus(0x2212);

// Inserts a point every three digits counting from the right. For "1234567" (size 7) it inserts at
// 4 and then at 1, giving "1.234.567". Because the loop stops at i > 0, "123456" gets only one
// point: "123.456".
QString grouped(std::uint64_t magnitude) {
    QString digits = QString::number(magnitude);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char('.'));
    return digits;
}

std::uint64_t magnitudeOf(std::int64_t value) {
    // Negating the smallest value would overflow; its magnitude fits unsigned.
    return value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value)
                     : static_cast<std::uint64_t>(value);
}

} // namespace

// NaN and infinities give 0. The ±9.2e18 bounds lie just inside the int64 range of about ±9.22e18,
// so llround only ever receives values it can represent, and larger inputs saturate to the ends.
std::int64_t rounded(double value) {
    if (!std::isfinite(value))
        return 0;
    constexpr double limit = 9.2e18;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return std::llround(value);
}

QString integer(std::int64_t value) {
    const QString digits = grouped(magnitudeOf(value));
    return value < 0 ? minus + digits : digits;
}

QString oneDecimal(double value) {
    // Rounding once at tenths lets a carry reach the integer part: 2.96 → 29.6 → 30 → "3,0". −0.04
    // gives 0 tenths, which is not negative, so the result is "0,0" with no minus.
    const std::int64_t tenths = rounded(value * 10);
    const std::uint64_t magnitude = magnitudeOf(tenths);
    const QString text = grouped(magnitude / 10) + QLatin1Char(',') + QString::number(magnitude % 10);
    return tenths < 0 ? minus + text : text;
}

QString shortWeekday(const QDate& date) {
    return german().dayName(date.dayOfWeek(), QLocale::ShortFormat);
}

QString fullDay(const QDate& date) {
    return german().toString(date, QStringLiteral("dddd, d. MMMM"));
}

QString longDate(const QDate& date) {
    return german().toString(date, QStringLiteral("d. MMMM yyyy"));
}

} // namespace sagwerk::GermanFormat
