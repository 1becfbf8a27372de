/*
 * Wraps ICU for the text handling the stores need: case mapping and folding, NFC normalisation,
 * splitting into user-perceived characters, case tests per character, runs of letters and digits,
 * and code point order. Pure ASCII input takes Qt's own paths, and ICU is used only otherwise.
 * Every ICU call that can fail falls back to the unchanged input or to splitting by code point, so
 * callers always get a result. Buffers are sized from the input and grown once when ICU reports
 * overflow.
 */
#include "stores/TextAnalysis.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace sagwerk::TextAnalysis {

namespace {

int32_t icuLength(QStringView text) {
    // ICU lengths are int32_t; longer views would be cut short by this cast.
    return static_cast<int32_t>(text.size());
}

bool isAscii(QStringView text) {
    // ASCII-only input has fixed case mappings, is already NFC and has one code point per unit,
    // which the callers use as a fast path.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The code point at `index`; `next` receives the index after it. A lone
// surrogate stands for itself.
UChar32 codePointAt(QStringView text, qsizetype index, qsizetype& next) {
    // Example: the pair D83D DE00 gives one code point with `next` two units on; a high surrogate
    // at the end, or followed by a non-low unit, is returned alone with `next` one unit on.
    const char16_t unit = text[index].unicode();
    if (QChar::isHighSurrogate(unit) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        next = index + 2;
        return static_cast<UChar32>(QChar::surrogateToUcs4(unit, text[index + 1].unicode()));
    }
    next = index + 1;
    return unit;
}

// Runs an ICU function that writes into a buffer, growing the buffer once when
// the result is longer than the text (full mappings may grow it: ß → SS).
// None when ICU fails.
template <typename Fill> std::optional<QString> icuTransform(QStringView text, qsizetype reserve, Fill fill) {
    // The first attempt gets the input length plus `reserve`; most mappings fit, so the second run
    // is rare.
    QString result(text.size() + reserve, Qt::Uninitialized);
    const auto run = [&](UErrorCode& status) {
        return fill(reinterpret_cast<UChar*>(result.data()), icuLength(result), status);
    };
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = run(status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs, so the rerun fits exactly.
        result.resize(length);
        status = U_ZERO_ERROR;
        length = run(status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    // Shrinks the buffer to what ICU wrote, dropping the uninitialised tail.
    result.resize(length);
    return result;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString mapCase(QStringView text, CaseMapping mapping) {
    if (text.isEmpty())
        return QString();
    return icuTransform(text, 0,
                        [&](UChar* out, int32_t capacity, UErrorCode& status) {
                            return mapping(out, capacity, text.utf16(), icuLength(text), "", &status);
                        })
        .value_or(text.toString());
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Opening a break iterator loads rules; one per thread is reused.
UBreakIterator* characterBreaks(QStringView text) {
    // Reset after a failed open, so the next call on this thread tries again instead of keeping a
    // broken iterator.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    if (!iterator)
        return nullptr;
    // The iterator points into `text` and is rebound by the next call on this thread, so the
    // caller must finish with it while `text` lives and before calling again.
    ubrk_setText(iterator.get(), text.utf16(), icuLength(text), &status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// Letters, marks and numbers count; so combining accents stay inside a word, while apostrophes,
// hyphens, spaces and symbols end a run.
bool isAlphanumeric(UChar32 codePoint) {
    switch (u_charType(codePoint)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

UChar32 firstCodePoint(QStringView character) {
    qsizetype next = 0;
    return codePointAt(character, 0, next);
}

bool isSingleCodePoint(QStringView character) {
    qsizetype next = 0;
    codePointAt(character, 0, next);
    return next == character.size();
}

} // namespace

QString lowercased(QStringView text) {
    if (isAscii(text))
        return text.toString().toLower();
    return mapCase(text, u_strToLower);
}

QString uppercased(QStringView text) {
    if (isAscii(text))
        return text.toString().toUpper();
    return mapCase(text, u_strToUpper);
}

QString nfc(const QString& text) {
    static const UNormalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* instance = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    const QStringView view(text);
    if (!normalizer || isAscii(view))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // An already normalised string is returned as is, without allocating a copy.
    if (unorm2_isNormalized(normalizer, view.utf16(), icuLength(view), &status) && U_SUCCESS(status))
        return text;
    // Composition usually shortens text; the 16 spare units cover the occasional growth without a
    // second run.
    return icuTransform(view, 16,
                        [&](UChar* out, int32_t capacity, UErrorCode& runStatus) {
                            return unorm2_normalize(normalizer, view.utf16(), icuLength(view), out, capacity,
                                                    &runStatus);
                        })
        .value_or(text);
}

QString foldedCase(QStringView text) {
    if (text.isEmpty())
        return QString();
    return icuTransform(text, 0,
                        [&](UChar* out, int32_t capacity, UErrorCode& status) {
                            // Folding gives caseless matching keys: "Straße" and "STRASSE" both
                            // fold to "strasse".
                            return u_strFoldCase(out, capacity, text.utf16(), icuLength(text),
                                                 U_FOLD_CASE_DEFAULT, &status);
                        })
        .value_or(text.toString());
}

std::vector<QStringView> characters(QStringView text) {
    std::vector<QStringView> result;
    if (text.isEmpty())
        return result;
    // Outside CR LF, ASCII has one unit per character.
    if (isAscii(text) && !text.contains(u'\r')) {
        result.reserve(static_cast<size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i)
            result.push_back(text.sliced(i, 1));
        return result;
    }
    if (UBreakIterator* breaks = characterBreaks(text)) {
        int32_t start = ubrk_first(breaks);
        for (int32_t end = ubrk_next(breaks); end != UBRK_DONE; start = end, end = ubrk_next(breaks))
            result.push_back(text.sliced(start, end - start));
        return result;
    }
    // Without an iterator, each code point becomes its own element, so combining marks are split
    // from their base.
    for (qsizetype i = 0, next = 0; i < text.size(); i = next) {
        codePointAt(text, i, next);
        result.push_back(text.sliced(i, next - i));
    }
    return result;
}

qsizetype characterCount(QStringView text) {
    if (isAscii(text) && !text.contains(u'\r'))
        return text.size();
    return static_cast<qsizetype>(characters(text).size());
}

bool containsLetter(QStringView text) {
    const auto list = characters(text);
    // Only each character's first code point is tested, which for a base letter with accents is
    // the letter.
    return std::any_of(list.begin(), list.end(),
                       [](QStringView character) { return u_isUAlphabetic(firstCodePoint(character)); });
}

bool isUppercase(QStringView character) {
    if (character.isEmpty())
        return false;
    // A one code point character decides by its Unicode property; a cluster such as "A" plus a
    // combining mark falls through to the mapping test, where upper-casing leaves it unchanged and
    // lower-casing changes it.
    if (isSingleCodePoint(character) && u_isUUppercase(firstCodePoint(character)))
        return true;
    // Digits and punctuation map to themselves both ways and so are neither upper- nor lowercase.
    return uppercased(character) == character && lowercased(character) != character;
}

bool isLowercase(QStringView character) {
    if (character.isEmpty())
        return false;
    if (isSingleCodePoint(character) && u_isULowercase(firstCodePoint(character)))
        return true;
    return lowercased(character) == character && uppercased(character) != character;
}

// Example: "don't stop 2x" gives "don", "t", "stop" and "2x", because the apostrophe and spaces
// are not alphanumeric.
std::vector<QString> alphanumericRuns(QStringView text) {
    std::vector<QString> runs;
    qsizetype start = -1;
    for (qsizetype i = 0, next = 0; i < text.size(); i = next) {
        const UChar32 codePoint = codePointAt(text, i, next);
        if (isAlphanumeric(codePoint)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            runs.push_back(text.sliced(start, i - start).toString());
            start = -1;
        }
    }
    if (start >= 0)
        runs.push_back(text.sliced(start).toString());
    return runs;
}

bool codePointLess(const QString& a, const QString& b) {
    const QStringView left(a), right(b);
    // The final true asks ICU for code point order, which differs from UTF-16 unit order for
    // characters outside the Basic Multilingual Plane.
    return u_strCompare(left.utf16(), icuLength(left), right.utf16(), icuLength(right), true) < 0;
}

} // namespace sagwerk::TextAnalysis
