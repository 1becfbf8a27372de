/*
 * Implements the pages' text helpers: trimming horizontal whitespace, case-insensitive containment
 * through case-folded NFC strings, and ordering through a per-thread ICU collator for the current
 * default locale. compareIgnoringCase falls back to plain comparison of the folded strings when no
 * collator exists or ICU reports a failure.
 */
#include "windows/pages/UserText.h"

#include "stores/TextAnalysis.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace sagwerk::UserText {

namespace {

bool isHorizontalSpace(QChar c) {
    // Only tab and the Unicode space-separator category count; newlines and line separators fall
    // outside it and are kept.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString comparable(const QString& text) {
    // Normalising before folding makes composed and decomposed input fold alike; normalising again
    // afterwards aligns whatever form the folding produced.
    return TextAnalysis::nfc(TextAnalysis::foldedCase(TextAnalysis::nfc(text)));
}

// One collator per locale name; rebuilt when the default locale changes.
struct Collation {
    QString localeName;
    std::unique_ptr<icu::Collator> collator;
};

icu::Collator* collator() {
    // Each thread keeps its own collator. It is rebuilt whenever QLocale().name() differs from the
    // cached name, such as after the default locale changes.
    thread_local Collation cached;
    const QString name = QLocale().name();
    if (!cached.collator || cached.localeName != name) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale(name.toUtf8().constData()), status));
        // If the locale's collator fails, the root collator is tried. If that fails too, the cache
        // holds null and callers compare folded strings instead.
        if (U_FAILURE(status) || !made) {
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status))
                made.reset();
        }
        if (made) {
            // Secondary strength tells accents apart but not case.
            made->setStrength(icu::Collator::SECONDARY);
            // Equivalent spellings compare equal.
            made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        }
        cached = Collation{name, std::move(made)};
    }
    return cached.collator.get();
}

} // namespace

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool containsIgnoringCase(const QString& text, const QString& part) {
    if (part.isEmpty())
        return true;
    return comparable(text).contains(comparable(part));
}

int compareIgnoringCase(const QString& a, const QString& b) {
    icu::Collator* collation = collator();
    if (!collation)
        return comparable(a).compare(comparable(b));
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collation->compare(reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                           reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status))
        return comparable(a).compare(comparable(b));
    return static_cast<int>(result);
}

bool equivalent(const QString& a, const QString& b) {
    return a == b || TextAnalysis::nfc(a) == TextAnalysis::nfc(b);
}

} // namespace sagwerk::UserText
