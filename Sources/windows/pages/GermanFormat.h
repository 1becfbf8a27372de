#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

// Numbers and dates as a German reader expects them, whatever language the
// system runs in: every text of the program is German.
namespace sagwerk::GermanFormat {

// To the nearest whole number, halves away from zero (0.5 → 1, −2.5 → −3).
std::int64_t rounded(double value);

// Grouped by thousands with points: 1.234, 1.234.567; the minus is U+2212.
QString integer(std::int64_t value);

// Exactly one fraction digit after a decimal comma, halves away from zero: 2,3.
QString oneDecimal(double value);

// "Mo." … "So."
QString shortWeekday(const QDate& date);
// "Montag, 3. März"
QString fullDay(const QDate& date);
// "3. März 2025"
QString longDate(const QDate& date);

} // namespace sagwerk::GermanFormat
