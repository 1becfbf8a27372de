/*
 * Tests the dictionary page's logic. DictionaryModel turns a Config's term list and its
 * misspelling-to-word map into rows, and it labels, filters, sorts and deletes them.
 * DictEditorModel fills an editor from a target row, decides whether it can be saved and applies
 * it to a Config. The pure cases work on Config values built by configWithTerms.
 * DictionaryStoreTest goes through the config file to check that saving rereads it and that a
 * broken file is left alone.
 */
#include "windows/pages/DictionaryModel.h"

#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using Replacements = std::map<QString, QString>;

// Builds a Config holding only the terms and the replacements, the two fields these tests compare.
Config configWithTerms(QStringList terms, Replacements replacements = {}) {
    Config config;
    config.dictionary = std::move(terms);
    config.replacements = std::move(replacements);
    return config;
}

// A term reads as itself, a correction as "wrong→word".
QStringList rows(const std::vector<DictItem>& items) {
    QStringList list;
    for (const DictItem& item : items)
        list.append(item.wrong ? *item.wrong + QStringLiteral("→") + item.word : item.word);
    return list;
}

QStringList rows(const Config& config, DictionarySort sort, const QString& search = {}) {
    return rows(DictionaryModel::items(config, search, sort));
}

TEST(DictionaryModelTest, IdsTellTermsFromCorrections) {
    // A term's id is its word behind "w:". A correction's id is its misspelling behind "r:", the
    // key of the replacement map.
    EXPECT_EQ((DictItem{"Kubernetes", std::nullopt}).id(), "w:Kubernetes");
    EXPECT_EQ((DictItem{"Kubernetes", "Kuber Netes"}).id(), "r:Kuber Netes");
}

TEST(DictionaryModelTest, SortLabels) {
    QStringList labels;
    for (DictionarySort sort : DictionaryModel::sorts) {
        labels.append(DictionaryModel::label(sort));
        // Each label must map back to the sort it came from.
        EXPECT_EQ(DictionaryModel::sortFromLabel(labels.back()), sort);
    }
    EXPECT_EQ(labels, (QStringList{"Neueste zuerst", "Älteste zuerst", "Alphabetisch (A–Z)"}));
    // Label lookup is exact: an empty label, other casing, an ASCII hyphen instead of the en dash,
    // or an English name all give no sort.
    for (const char* other : {"", "neueste zuerst", "Alphabetisch (A-Z)", "newest"})
        EXPECT_FALSE(DictionaryModel::sortFromLabel(QString::fromUtf8(other))) << other;
}

TEST(DictionaryModelTest, ThreeOrders) {
    const Config config = configWithTerms({"a", "b"}, {{"z", "Z"}, {"y", "Y"}});
    // Oldest lists the terms in stored order, then the corrections in map key order (y before z).
    // Newest is the reverse of that.
    EXPECT_EQ(rows(config, DictionarySort::newest), (QStringList{"z→Z", "y→Y", "b", "a"}));
    EXPECT_EQ(rows(config, DictionarySort::oldest), (QStringList{"a", "b", "y→Y", "z→Z"}));

    // Corrections follow their misspellings by code point: capitals first, umlauts last.
    const Config keys = configWithTerms({}, {{"ähm", "1"}, {"b", "2"}, {"B", "3"}, {"a", "4"}});
    // std::map compares QString keys by UTF-16 code unit: "B" (0x42) < "a" < "b" < "ä" (0xE4).
    EXPECT_EQ(rows(keys, DictionarySort::oldest), (QStringList{"B→3", "a→4", "b→2", "ähm→1"}));

    // Alphabetical ignores case and keeps equal words in their stored order,
    // terms before corrections.
    const Config words = configWithTerms({"Banane", "Apfel", "apfel", "Zebra", "Äpfel"}, {{"apfl", "Apfel"}});
    // Rows compare by their word, so "apfl→Apfel" sorts as "Apfel" and ties with the two Apfel
    // terms, which come first. "Äpfel" lands before "Banane", so this order is not by code point.
    EXPECT_EQ(rows(words, DictionarySort::alphabetical),
              (QStringList{"Apfel", "apfel", "apfl→Apfel", "Äpfel", "Banane", "Zebra"}));
}

TEST(DictionaryModelTest, SearchIgnoresCaseButNotSpaces) {
    const Config config = configWithTerms({"Kubernetes", "Mini Kube", "Straße", "Docker"},
                                     {{"KUBER NETES", "Kubernetes"}, {"dokker", "Docker"}});
    struct Case {
        QString search;
        QStringList expected;
    };
    // The leading space in " kube" must match, so only "Mini Kube" is found. "STRASSE" finds
    // "Straße", so matching folds ß to ss. An empty search keeps every row in oldest order.
    const std::vector<Case> cases = {
        {"kube", {"Kubernetes", "Mini Kube", "KUBER NETES→Kubernetes"}},
        {" kube", {"Mini Kube"}},
        {"DOKK", {"dokker→Docker"}},
        {"STRASSE", {"Straße"}},
        {QString::fromUtf8("stra\u00DFe"), {"Straße"}},
        {"xyz", {}},
        {"", {"Kubernetes", "Mini Kube", "Straße", "Docker", "KUBER NETES→Kubernetes", "dokker→Docker"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(config, DictionarySort::oldest, c.search), c.expected) << c.search.toStdString();

    // The filter comes before the order.
    EXPECT_EQ(rows(config, DictionarySort::newest, "kube"),
              (QStringList{"KUBER NETES→Kubernetes", "Mini Kube", "Kubernetes"}));
    // Composed and decomposed umlauts find each other.
    EXPECT_EQ(rows(configWithTerms({QString::fromUtf8("Mu\u0308ller")}), DictionarySort::oldest, "MÜLL").size(),
              1);
}

TEST(DictionaryModelTest, DeletingLines) {
    struct Case {
        const char* name;
        Config before;
        DictItem deleted;
        Config after;
    };
    // Deleting a term removes every exact copy, case-sensitively. A term row and a correction row
    // with the same word are removed independently of each other.
    const std::vector<Case> cases = {
        {"a term stored twice goes entirely",
         configWithTerms({"Kubernetes", "Docker", "Kubernetes"}),
         {"Kubernetes", std::nullopt},
         configWithTerms({"Docker"})},
        {"deleting the correction leaves the term",
         configWithTerms({"Kubernetes"}, {{"Kuber Netes", "Kubernetes"}}),
         {"Kubernetes", "Kuber Netes"},
         configWithTerms({"Kubernetes"})},
        {"deleting the term leaves the correction",
         configWithTerms({"Kubernetes"}, {{"Kuber Netes", "Kubernetes"}}),
         {"Kubernetes", std::nullopt},
         configWithTerms({}, {{"Kuber Netes", "Kubernetes"}})},
        {"only an exact term goes",
         configWithTerms({"docker", "Docker"}),
         {"Docker", std::nullopt},
         configWithTerms({"docker"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = c.before;
        DictionaryModel::remove(config, c.deleted);
        EXPECT_EQ(config.dictionary, c.after.dictionary);
        EXPECT_EQ(config.replacements, c.after.replacements);
    }
}

TEST(DictionaryModelTest, EditorFillsFromItsTarget) {
    // With no target the editor adds a new term, starting empty and without a correction.
    const DictEditorModel fresh;
    EXPECT_EQ(fresh.title(), "Zum Wörterbuch hinzufügen");
    EXPECT_EQ(fresh.saveLabel(), "Hinzufügen");
    EXPECT_TRUE(fresh.word.isEmpty());
    EXPECT_FALSE(fresh.correct);

    const DictEditorModel term(DictItem{"Kubernetes", std::nullopt});
    EXPECT_EQ(term.title(), "Eintrag bearbeiten");
    EXPECT_EQ(term.saveLabel(), "Speichern");
    EXPECT_EQ(term.word, "Kubernetes");
    EXPECT_FALSE(term.correct);

    // A correction target switches correct on and copies its misspelling into wrong.
    const DictEditorModel correction(DictItem{"Kubernetes", "Kuber Netes"});
    EXPECT_EQ(correction.word, "Kubernetes");
    EXPECT_TRUE(correction.correct);
    EXPECT_EQ(correction.wrong, "Kuber Netes");
}

TEST(DictionaryModelTest, CanSave) {
    struct Case {
        QString word;
        bool correct;
        QString wrong;
        bool expected;
    };
    // The word must not be blank once spaces, tabs, no-break spaces and em spaces are trimmed.
    // With correct set, the misspelling must not be blank either, and without it the misspelling
    // is ignored.
    const std::vector<Case> cases = {
        {"Wort", false, "", true},
        {"  Wort\t", false, "", true},
        {"", false, "", false},
        {"   ", false, "", false},
        {QString::fromUtf8("\t\u00A0\u2003"), false, "", false},
        {"\n", false, "", true}, // line breaks are not trimmed
        {"Wort", true, "", false},
        {"Wort", true, " \t", false},
        {"Wort", true, "Wrot", true},
        {"", true, "Wrot", false},
    };
    for (const Case& c : cases) {
        DictEditorModel editor;
        editor.word = c.word;
        editor.correct = c.correct;
        editor.wrong = c.wrong;
        EXPECT_EQ(editor.canSave(), c.expected) << '"' << c.word.toStdString() << "\" correct " << c.correct
                                                << " \"" << c.wrong.toStdString() << '"';
    }
}

TEST(DictionaryModelTest, SavingEdits) {
    struct Case {
        const char* name;
        Config before;
        DictEditorModel::Target target;
        QString word;
        bool correct;
        QString wrong;
        Config after;
    };
    // In these cases apply takes the target term out and appends the edited word at the end,
    // collapsing copies. A correction's word is always kept as a term, even when the correction is
    // switched off or given a new word. An existing misspelling key gets the new word. Input is
    // trimmed, including a no-break space, and a canonically equivalent spelling is not added
    // again.
    const std::vector<Case> cases = {
        {"a new correction brings its word along", configWithTerms({"Docker"}), std::nullopt, "Kubernetes", true,
         "Kuber Netes", configWithTerms({"Docker", "Kubernetes"}, {{"Kuber Netes", "Kubernetes"}})},
        {"a term saved unchanged moves to the end", configWithTerms({"a", "b", "c"}), DictItem{"a", std::nullopt},
         "a", false, "", configWithTerms({"b", "c", "a"})},
        {"a term becomes a correction and stays a term", configWithTerms({"Kubernetes", "Docker"}),
         DictItem{"Kubernetes", std::nullopt}, "Kubernetes", true, "Kuber Netes",
         configWithTerms({"Docker", "Kubernetes"}, {{"Kuber Netes", "Kubernetes"}})},
        {"a correction switched off leaves its word", configWithTerms({"Docker"}, {{"Kuber Netes", "Kubernetes"}}),
         DictItem{"Kubernetes", "Kuber Netes"}, "Kubernetes", false, "Kuber Netes",
         configWithTerms({"Docker", "Kubernetes"})},
        {"a correction's new word joins, the old one stays", configWithTerms({"A"}, {{"x", "A"}}),
         DictItem{"A", "x"}, "B", true, "x", configWithTerms({"A", "B"}, {{"x", "B"}})},
        {"a known misspelling gets the new word", configWithTerms({"Docker"}, {{"dokker", "Docker"}}),
         std::nullopt, "Doctor", true, "dokker", configWithTerms({"Docker", "Doctor"}, {{"dokker", "Doctor"}})},
        {"a term stored twice remains once, at the end", configWithTerms({"x", "a", "x"}),
         DictItem{"x", std::nullopt}, "x", false, "", configWithTerms({"a", "x"})},
        {"word and misspelling are trimmed", configWithTerms({}), std::nullopt, "  Kubernetes\t", true,
         QString::fromUtf8("\u00A0Kuber Netes "),
         configWithTerms({"Kubernetes"}, {{"Kuber Netes", "Kubernetes"}})},
        {"an equivalent spelling is no new term", configWithTerms({QString::fromUtf8("M\u00FCller")}),
         std::nullopt, QString::fromUtf8("Mu\u0308ller"), false, "",
         configWithTerms({QString::fromUtf8("M\u00FCller")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A std::nullopt target means a new entry.
        DictEditorModel editor(c.target);
        editor.word = c.word;
        editor.correct = c.correct;
        editor.wrong = c.wrong;
        Config config = c.before;
        editor.apply(config);
        EXPECT_EQ(config.dictionary, c.after.dictionary);
        EXPECT_EQ(config.replacements, c.after.replacements);
    }
}

class DictionaryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { test::wipeUserData(); }

    static QByteArray file() {
        QFile f(Config::url());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QByteArray& data) {
        QDir().mkpath(Config::directory());
        QFile f(Config::url());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
};

TEST_F(DictionaryStoreTest, EditsGoThroughTheFile) {
    // The store is created while no file exists, and the file is then written behind its back.
    ConfigStore store;
    // A hand edit since the last reload is kept.
    write(R"({"dictionary": ["Docker"]})");
    DictEditorModel editor;
    editor.word = "Kubernetes";
    // save rereads the file before applying, so the hand-written "Docker" survives, "Kubernetes"
    // is appended, and both are written back.
    editor.save(store);
    EXPECT_EQ(store.config().dictionary, (QStringList{"Docker", "Kubernetes"}));
    EXPECT_EQ(std::get<Config>(Config::decode(file())).dictionary, (QStringList{"Docker", "Kubernetes"}));

    // Removing through the store also writes the file.
    DictionaryModel::remove(store, DictItem{"Docker", std::nullopt});
    EXPECT_EQ(std::get<Config>(Config::decode(file())).dictionary, (QStringList{"Kubernetes"}));

    // Not while it cannot be saved.
    DictEditorModel blank;
    blank.word = "  ";
    // A blank word fails canSave, so save changes nothing.
    blank.save(store);
    EXPECT_EQ(store.config().dictionary, (QStringList{"Kubernetes"}));
}

TEST_F(DictionaryStoreTest, BrokenFileChangesOnlyTheLiveConfiguration) {
    write(R"({"dictionary": ["Docker"]})");
    ConfigStore store;
    // Broken JSON is written after the store has loaded the valid version.
    write(R"({"dictionary": ["Docker"],)");
    DictEditorModel editor;
    editor.word = "Kubernetes";
    // With the file unparseable, the edit reaches only the in-memory config and brokenReason is
    // set. The file keeps its broken bytes unchanged.
    editor.save(store);
    EXPECT_TRUE(store.brokenReason());
    EXPECT_EQ(store.config().dictionary, (QStringList{"Docker", "Kubernetes"}));
    EXPECT_EQ(file(), QByteArray(R"({"dictionary": ["Docker"],)"));
}

} // namespace
} // namespace sagwerk
