#pragma once

#include <QString>

// How the pages treat what the user types: trimming keys, searching and
// ordering the way the user's language expects.
namespace sagwerk::UserText {

// Without leading and trailing tabs and space separators (the space, the
// no-break space and the like); line breaks stay.
QString trimmed(const QString& text);

// Whether `text` contains `part`, ignoring case and accepting composed and
// decomposed forms alike. An empty `part` is contained in everything.
bool containsIgnoringCase(const QString& text, const QString& part);

// Compares under the collation of the current default locale (QLocale()),
// ignoring case but not accents: negative, 0 or positive.
int compareIgnoringCase(const QString& a, const QString& b);
inline bool lessIgnoringCase(const QString& a, const QString& b) {
    return compareIgnoringCase(a, b) < 0;
}

// Exact equality up to canonical equivalence (composed ü equals u + ◌̈).
bool equivalent(const QString& a, const QString& b);

} // namespace sagwerk::UserText
