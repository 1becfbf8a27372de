/*
 * Checks TextPipeline's static helpers through plain input and output pairs: replace with a key
 * map and a flag that drops punctuation after a match, removeHallucinations on long runs, and
 * systemPrompt built from a Config. The replace cases run as one table, and each row is traced by
 * name so a failure names its case. The prompt tests first build the fixed prompt from a default
 * Config, then compare configured prompts against it plus the added text, so the fixed part and
 * the additions are checked apart.
 */
#include "engine/TextPipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;
using Map = std::map<QString, QString>;

// One replace case: the map, whether punctuation after a match is dropped, and input and expected
// text as char16_t literals, so umlauts, ß and characters beyond the first plane stay exact.
struct ReplaceRow {
    const char* name;
    Map map;
    bool eatPunctuation;
    const char16_t* text;
    const char16_t* expected;
};

TEST(TextPipelineTest, ReplacesWholeKeysLongestFirstAndLiterally) {
    const Map schmitt = {{u"schmitt"_s, u"Schmidt"_s}};
    const Map mfg = {{u"mfg"_s, u"Mit freundlichen Grüßen"_s}};
    // Worked trace of a row: with "new york" and "york", the nine-character key applies first and
    // turns "in new york" into "in New York"; "york" then matches the written "York" as a whole
    // word and gives "in New Yorck".
    const ReplaceRow rows[] = {
        {"keeps the comma after a correction", schmitt, false, u"Herr Schmitt, bitte",
         u"Herr Schmidt, bitte"},
        {"any case", schmitt, false, u"HERR SCHMITT", u"HERR Schmidt"},
        {"not glued to letters or digits", schmitt, false, u"Schmittke, 2schmitt, schmitt2, Oberschmitt",
         u"Schmittke, 2schmitt, schmitt2, Oberschmitt"},
        {"umlauts are letters",
         {{u"müller"_s, u"Müller"_s}},
         false,
         u"Obermüller müller Müllerin",
         u"Obermüller Müller Müllerin"},
        {"the longer key first, the shorter one sees its result",
         {{u"new york"_s, u"New York"_s}, {u"york"_s, u"Yorck"_s}},
         false,
         u"in new york",
         u"in New Yorck"},
        {"the next try starts inside a glued match",
         {{u"so so"_s, u"soso"_s}},
         false,
         u"Also so so.",
         u"Also soso."},
        {"letters beyond the first plane glue, emoji do not",
         {{u"ok"_s, u"OK"_s}},
         false,
         u"\U0001D400ok ok\U0001F600 ok\U0001D400",
         u"\U0001D400ok OK\U0001F600 ok\U0001D400"},
        {"case folding knows ß",
         {{u"schloss strasse"_s, u"Schlossstraße"_s}},
         false,
         u"in der Schloss Straße 5",
         u"in der Schlossstraße 5"},
        {"both ways",
         {{u"schlossstraße"_s, u"Schlossstraße"_s}},
         false,
         u"Schlossstrasse 5, SCHLOSSSTRASSE 7",
         u"Schlossstraße 5, Schlossstraße 7"},
        {"a later key sees what an earlier one wrote",
         {{u"big apple"_s, u"New York"_s}, {u"york"_s, u"Yorck"_s}},
         false,
         u"the big apple",
         u"the New Yorck"},
        {"longest first even when the map yields the shorter key first",
         {{u"herr"_s, u"Hr."_s}, {u"herr doktor"_s, u"Dr."_s}},
         false,
         u"herr doktor Meier, herr Kunz",
         u"Dr. Meier, Hr. Kunz"},
        {"a value is inserted as it is",
         {{u"preis"_s, u"$1 \\0 ${x} \\"_s}},
         false,
         u"der preis.",
         u"der $1 \\0 ${x} \\."},
        {"a key is matched as it is",
         {{u"c++"_s, u"C++"_s}, {u"a.b"_s, u"A.B"_s}, {u"(ok)"_s, u"OK"_s}},
         false,
         u"c++ axb a.b (ok)",
         u"C++ axb A.B OK"},
        {"an empty key is skipped", {{QString(), u"X"_s}, {u"ja"_s, u"Ja"_s}}, false, u"ja, gut", u"Ja, gut"},
        {"corrections leave the punctuation", mfg, false, u"Danke, mfg.", u"Danke, Mit freundlichen Grüßen."},
        {"snippets eat the punctuation after them", mfg, true, u"Danke, mfg.",
         u"Danke, Mit freundlichen Grüßen"},
        {"the whole run of it", mfg, true, u"mfg?!;: weiter", u"Mit freundlichen Grüßen weiter"},
        {"but only after the trigger",
         {{u"signatur"_s, u"Max Muster"_s}},
         true,
         u"… bitte, Signatur.",
         u"… bitte, Max Muster"},
    };
    // Each text is compared as std::string, so a mismatch prints as readable text.
    for (const ReplaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            TextPipeline::replace(QString::fromUtf16(row.text), row.map, row.eatPunctuation).toStdString(),
            QString::fromUtf16(row.expected).toStdString());
    }
}

// Values that hold shorter keys multiply a text with every key; nine
// characters would become two hundred million. The text stops growing at a
// bound, the keys still apply longest first, and one that would outgrow the
// bound is left out.
TEST(TextPipelineTest, ReplacementsStopGrowingATextAtABound) {
    // Key length n from 2 to 9 maps to ten copies of the key one shorter plus a space, and "k"
    // maps to "z z". Each step therefore multiplies the count tenfold: one "kkkkkkkkk" becomes ten
    // "kkkkkkkk ", then a hundred "kkkkkkk ", and so on.
    Map map;
    for (int length = 1; length <= 9; ++length)
        map[u"k"_s.repeated(length)] =
            length == 1 ? u"z z"_s : (u"k"_s.repeated(length - 1) + u' ').repeated(10);
    // Five steps give 100000 times "kkkk"; the next would give 4 MB and is
    // left out, and the shorter keys find nothing standing on its own.
    const QString grown = TextPipeline::replace(u"kkkkkkkkk"_s, map, false);
    // The bound is 1 << 20, that is 1048576 code units.
    EXPECT_LE(grown.size(), 1 << 20);
    // Five steps from length 9 to 4 give 10^5 "kkkk ", which is 500000 units and under the bound.
    EXPECT_EQ(grown.count(u"kkkk"_s), 100000);
    EXPECT_FALSE(grown.contains(u"kkkkk"_s));
    EXPECT_FALSE(grown.contains(u'z'));

    // A text that is already long still takes replacements that do not grow it.
    const QString longText = u"aa "_s.repeated(400000);
    // 400000 "aa " is 1200000 units, already over the bound. "bb" keeps that length, so it still
    // applies, while "ccc" would grow the text to 1600000 units, so the text comes back unchanged.
    EXPECT_EQ(TextPipeline::replace(longText, {{u"aa"_s, u"bb"_s}}, false), u"bb "_s.repeated(400000));
    EXPECT_EQ(TextPipeline::replace(longText, {{u"aa"_s, u"ccc"_s}}, false), longText);
}

// Many "untertitel" and no sentence end used to take quadratic time in the
// credit pattern; the result stays what the patterns say.
TEST(TextPipelineTest, LongRunsOfUntertitelAreLeftAsTheyAre) {
    // Twenty thousand words make 220000 code units with no sentence end.
    const QString run = u"untertitel "_s.repeated(20000);
    // The run comes back only trimmed of its trailing space.
    EXPECT_EQ(TextPipeline::removeHallucinations(run), run.trimmed());
    // Once the credit phrase follows, the whole run and the phrase go, and only "Hallo" is left.
    EXPECT_EQ(TextPipeline::removeHallucinations(run + u"der Amara.org-Community. Hallo"_s), u"Hallo"_s);
}

TEST(TextPipelineTest, TheFixedRulesAreExact) {
    const QString prompt = TextPipeline::systemPrompt(Config());
    // The exact UTF-8 byte count and the count of two straight double quotes together pin the
    // fixed text, so an edit anywhere in it fails here even where the checked fragments still
    // match.
    const QByteArray bytes = prompt.toUtf8();
    EXPECT_EQ(bytes.size(), 577);
    EXPECT_TRUE(prompt.startsWith(u"Du bist ein Lektor für diktierten Text. "_s));
    EXPECT_TRUE(prompt.contains(u"zurück \u2013 ohne Tags"_s));
    EXPECT_TRUE(prompt.contains(u"(\"nein, ich meine \u2026\") behalte"_s));
    EXPECT_TRUE(prompt.endsWith(u"Behalte die Sprache des Transkripts bei."_s));
    EXPECT_EQ(bytes.count('"'), 2);

    // Nothing is added for an empty dictionary or blank instructions.
    Config blank;
    // The instructions hold only spaces, newlines and tabs, so they count as blank.
    blank.llm.instructions = u" \n\t\n "_s;
    EXPECT_EQ(TextPipeline::systemPrompt(blank), prompt);
}

TEST(TextPipelineTest, PromptAddsTheDictionaryAndTheTrimmedInstructions) {
    Config config;
    config.dictionary = {u"Meier"_s, u"Lindenstraße"_s};
    config.llm.instructions = u"\n  Ich bin Ärztin in Graz.\n\n"_s;
    // The added text shows the dictionary joined by ", " and closed with a period, and the
    // instructions trimmed of their leading newline and spaces and of their trailing newlines.
    const QString fixed = TextPipeline::systemPrompt(Config());
    EXPECT_EQ(TextPipeline::systemPrompt(config).toStdString(),
              (fixed +
               u" Schreibe diese Begriffe exakt so: Meier, Lindenstraße."
               "\n\nHintergrund zum Nutzer, der diktiert. Nutze ihn, um Namen und Fachbegriffe richtig "
               "zu schreiben und den Tonfall zu treffen:\nIch bin Ärztin in Graz."
               "\n\nWende trotzdem alle Regeln oben vollständig an: Jeder Satz beginnt mit einem "
               "Großbuchstaben und endet mit einem Satzzeichen, Fragen enden mit einem Fragezeichen. "
               "Beantworte keine Fragen."_s)
                  .toStdString());
}

TEST(TextPipelineTest, InstructionsAreCutAfterAThousandCharacters) {
    // Each "é" here is two code units but one character.
    const QString e = u"e\u0301"_s;
    Config config;
    // After the two leading spaces are trimmed, 999 "é" plus "X" make exactly a thousand
    // characters. A cut by code units would instead stop after 500 "é".
    config.llm.instructions = u"  "_s + e.repeated(999) + u"X"_s + e.repeated(500);
    const QString prompt = TextPipeline::systemPrompt(config);
    // The text must end right after "X" and go straight on to the closing rule.
    const QString expected = u":\n"_s + e.repeated(999) + u"X\n\nWende"_s;
    EXPECT_TRUE(prompt.contains(expected));
    // Exactly 999 pairs remain: none of the 500 after the cut survive, and no pair is split.
    EXPECT_EQ(prompt.count(e), 999);
}

} // namespace
} // namespace sagwerk::test
