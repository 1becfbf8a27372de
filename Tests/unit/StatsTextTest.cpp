/*
 * Checks the static text helpers of StatsStore on table-driven cases. tokens splits and
 * lower-cases words, and capitalizedMidSentence picks capitalized words that do not open a
 * sentence. phrases collects multi-word windows, while isStopword and isCountedWord judge single
 * words. Results are turned into UTF-8 std::string lists so gtest prints them readably, and each
 * row runs under SCOPED_TRACE with its name.
 */
#include "stores/StatsStore.h"

#include <gtest/gtest.h>

#include <ostream>

namespace sagwerk {
namespace {

// Readable failures for lists of QString.
std::vector<std::string> utf8(const std::vector<QString>& list) {
    // Converts in the list's own order, so comparisons that depend on order stay meaningful.
    std::vector<std::string> result;
    for (const QString& s : list)
        result.push_back(s.toStdString());
    return result;
}

std::vector<std::string> utf8(const std::set<QString>& set) {
    // Copies the set into a vector in the set's iteration order and reuses the list overload.
    return utf8(std::vector<QString>(set.begin(), set.end()));
}

// Takes the list by value and returns it sorted by byte order, so two lists compare equal whatever
// order they arrived in.
std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// One table row: the name shown in traces, the input text and the expected UTF-8 results.
struct TextCase {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const TextCase& row, std::ostream* os) { *os << row.name; }
    QString text;
    std::vector<std::string> expected;
};

TEST(StatsTextTest, Tokens) {
    const std::vector<TextCase> cases = {
        {"words", QStringLiteral("Hallo Welt"), {"hallo", "welt"}},
        {"apostrophe splits", QStringLiteral("Don't stop"), {"don", "t", "stop"}},
        {"numbers stand alone", QStringLiteral("Im Jahr 2024!"), {"im", "jahr", "2024"}},
        {"punctuation only", QStringLiteral("...  !? – ,"), {}},
        {"empty", QString(), {}},
        {"umlauts lower-case", QStringLiteral("ÄRGER über STRASSE"), {"ärger", "über", "strasse"}},
        {"sharp s stays", QStringLiteral("Straße"), {"straße"}},
        {"decomposed umlaut composes", QStringLiteral(u"U\u0308ber"), {"über"}},
        {"hyphen and underscore split", QStringLiteral("E-Mail_Adresse"), {"e", "mail", "adresse"}},
        {"other numbers belong to words", QStringLiteral("x² ½"), {"x²", "½"}},
        {"emoji splits", QStringLiteral(u"Hallo\U0001F44BWelt"), {"hallo", "welt"}},
        {"line feed splits", QStringLiteral("eins\nzwei"), {"eins", "zwei"}},
        {"duplicates kept", QStringLiteral("ja ja ja"), {"ja", "ja", "ja"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows fix the rules. Letters, digits and other numbers form words, while apostrophes,
        // hyphens, underscores, emoji and line breaks split them. Output is lower-cased and
        // composed, so U with a combining diaeresis before ber gives über, and duplicates stay.
        EXPECT_EQ(utf8(StatsStore::tokens(c.text)), c.expected);
    }
}

TEST(StatsTextTest, CapitalizedMidSentence) {
    const std::vector<TextCase> cases = {
        {"sentence starts skipped", QStringLiteral("Ich war in Berlin. Dann kam Anna!"), {"berlin", "anna"}},
        {"all capitals, lower initial, digit", QStringLiteral("Wir trafen NASA mit iPhone und 3D"), {}},
        {"inner capitals count", QStringLiteral("Ein Besuch bei McDonald"), {"besuch", "mcdonald"}},
        {"one word", QStringLiteral("Berlin"), {}},
        {"colon ends a sentence", QStringLiteral("Heute: Berlin ruft"), {}},
        {"line feed ends a sentence", QStringLiteral("hallo\nBerlin ruft"), {}},
        {"question mark ends a sentence", QStringLiteral("Wo? Berlin"), {}},
        {"comma does not", QStringLiteral("Ja, Berlin"), {"berlin"}},
        {"duplicates kept", QStringLiteral("Wir sehen Berlin und Berlin"), {"berlin", "berlin"}},
        {"non-ASCII initials", QStringLiteral("Die Straße und Ärger"), {"straße", "ärger"}},
        {"single capital letter", QStringLiteral("Ein A und B"), {}},
        {"decomposed capital", QStringLiteral(u"Ein A\u0308rger"), {"ärger"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Example: in 'Ich war in Berlin. Dann kam Anna!' the words Ich and Dann open sentences
        // and are skipped, leaving berlin and anna. All-capital words, lower initials, digits and
        // single letters never count. A colon, question mark or line feed starts a sentence; a
        // comma does not.
        EXPECT_EQ(utf8(StatsStore::capitalizedMidSentence(c.text)), c.expected);
    }
}

TEST(StatsTextTest, Phrases) {
    const std::vector<TextCase> cases = {
        {"repeated once", QStringLiteral("Guten Morgen, guten Morgen"), {"guten morgen"}},
        {"same first and last", QStringLiteral("bla bla"), {}},
        {"stop word at the end", QStringLiteral("morgen ist"), {}},
        {"stop word at the start", QStringLiteral("Der Hund bellt"), {"hund bellt"}},
        {"stop word inside", QStringLiteral("Haus und Hof"), {"haus und hof"}},
        {"same ends around a stop word", QStringLiteral("bla und bla"), {}},
        {"segments split", QStringLiteral("rote Rosen; blaue Veilchen"), {"blaue veilchen", "rote rosen"}},
        {"full stop splits", QStringLiteral("Sonne. Mond"), {}},
        {"windows up to four",
         QStringLiteral("eins zwei drei vier fünf"),
         {"drei vier", "drei vier fünf", "eins zwei", "eins zwei drei", "eins zwei drei vier", "vier fünf",
          "zwei drei", "zwei drei vier", "zwei drei vier fünf"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Phrases are windows of two to four words inside a segment cut at a semicolon or full
        // stop. A window is dropped when it starts or ends with a stop word or begins and ends
        // with the same word. 'Der Hund bellt' keeps only 'hund bellt', and five words give 4 + 3
        // + 2 = 9 windows.
        EXPECT_EQ(sorted(utf8(StatsStore::phrases(c.text))), sorted(c.expected));
    }
}

TEST(StatsTextTest, StopwordsCompareUnderCanonicalEquivalence) {
    // The list has 239 entries, five of them repeated.
    EXPECT_EQ(StatsStore::stopwords().size(), 234);
    // The composed and decomposed spellings of für both match, while Für and the empty string
    // below do not, so the match is case-sensitive.
    for (const QString& word : {QStringLiteral("der"), QStringLiteral("danke"), QStringLiteral("has"),
                                QStringLiteral("weiß"), QStringLiteral("für"), QStringLiteral(u"fu\u0308r")})
        EXPECT_TRUE(StatsStore::isStopword(word)) << word.toStdString();
    for (const QString& word : {QStringLiteral("Für"), QStringLiteral("haus"), QStringLiteral("")})
        EXPECT_FALSE(StatsStore::isStopword(word)) << word.toStdString();
}

TEST(StatsTextTest, CountedWords) {
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("haus"), true},
        {QStringLiteral("straße"), true},
        {QStringLiteral("1a2"), true},
        {QStringLiteral("ja"), false},   // too short
        {QStringLiteral("3d"), false},   // too short
        {QStringLiteral("2024"), false}, // no letter
        {QStringLiteral("und"), false},  // stop word
        {QStringLiteral(u"e\u0301e\u0301e\u0301"), true},
        {QStringLiteral(u"e\u0301s"), false}, // three code points, two characters
    };
    // A counted word has at least three user-perceived characters and at least one letter, and is
    // no stop word; e with a combining acute followed by s is only two characters and fails.
    for (const auto& [word, counted] : cases)
        EXPECT_EQ(StatsStore::isCountedWord(word), counted) << word.toStdString();
}

} // namespace
} // namespace sagwerk
