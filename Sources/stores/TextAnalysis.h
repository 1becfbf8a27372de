#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Unicode helpers for counting words, all on ICU so that letters, case and
// user-perceived characters mean the same on every machine. Safe from any
// thread.
namespace sagwerk::TextAnalysis {

// The Unicode default full case mappings, independent of the locale
// (so "ß" upper-cases to "SS").
QString lowercased(QStringView text);
QString uppercased(QStringView text);

// The full default case folding, as ICU compares case-insensitive literals.
QString foldedCase(QStringView text);

// Canonical composition, so a precomposed and a decomposed umlaut become the
// same string.
QString nfc(const QString& text);

// The user-perceived characters (grapheme clusters) of the text, in order.
std::vector<QStringView> characters(QStringView text);
qsizetype characterCount(QStringView text);

// A character is a letter when its first code point is Alphabetic.
bool containsLetter(QStringView text);

// Upper-case: one code point with the Uppercase property, or a cased
// character that upper-casing leaves unchanged. Lower-case symmetrically.
bool isUppercase(QStringView character);
bool isLowercase(QStringView character);

// The runs of letters, marks and numbers (general categories L, M, N);
// everything else separates them.
std::vector<QString> alphanumericRuns(QStringView text);

// Orders by Unicode code points rather than UTF-16 units, so characters
// beyond the Basic Multilingual Plane sort after all others.
bool codePointLess(const QString& a, const QString& b);

} // namespace sagwerk::TextAnalysis
