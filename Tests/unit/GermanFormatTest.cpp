/*
 * Checks the German formatting helpers. Rounding sends halves away from zero and turns NaN into 0.
 * Integers are grouped with points and carry a true minus sign, and single decimals use a comma.
 * Weekday, day and date names stay German even when the default locale is English.
 */
#include "windows/pages/GermanFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace sagwerk {
namespace {

TEST(GermanFormatTest, RoundsHalvesAwayFromZero) {
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.4, 0}, {0.5, 1}, {1.5, 2}, {2.5, 3}, {87.5, 88}, {-0.5, -1}, {-2.5, -3}, {-66.67, -67}, {59.6, 60},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(GermanFormat::rounded(value), expected) << value;
    // NaN has no integer value, so the helper is expected to give 0 for it.
    EXPECT_EQ(GermanFormat::rounded(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(GermanFormatTest, GroupsThousandsWithPoints) {
    const std::vector<std::pair<std::int64_t, QString>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {1234, "1.234"},
        {1234567, "1.234.567"},
        {-1234, QString(QChar(0x2212)) + "1.234"},
        {std::numeric_limits<std::int64_t>::min(), QString(QChar(0x2212)) + "9.223.372.036.854.775.808"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(GermanFormat::integer(value), expected) << value;
}

TEST(GermanFormatTest, OneDecimalWithComma) {
    const std::vector<std::pair<double, QString>> cases = {
        {2.3, "2,3"}, {0.8, "0,8"},         {2.25, "2,3"}, {0, "0,0"},
        {3, "3,0"},   {1234.56, "1.234,6"}, {0.04, "0,0"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(GermanFormat::oneDecimal(value), expected) << value;
}

TEST(GermanFormatTest, GermanNamesWhateverTheSystemLanguage) {
    const QLocale before;
    // US English as the default proves the names do not come from QLocale's default; EXPECT
    // failures do not abort the test, so the old default is restored at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDate monday(2025, 3, 3);
    EXPECT_EQ(GermanFormat::shortWeekday(monday), "Mo.");
    EXPECT_EQ(GermanFormat::shortWeekday(monday.addDays(6)), "So.");
    EXPECT_EQ(GermanFormat::fullDay(monday), "Montag, 3. März");
    // fullDay leaves out the year, while longDate below includes it.
    EXPECT_EQ(GermanFormat::fullDay(QDate(2024, 12, 29)), "Sonntag, 29. Dezember");
    EXPECT_EQ(GermanFormat::longDate(monday), "3. März 2025");
    QLocale::setDefault(before);
}

} // namespace
} // namespace sagwerk
