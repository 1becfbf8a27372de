/*
 * Tests Config's free functions. decode turns JSON bytes into either a Config or a DecodeError
 * holding a kind, a key path and the parser's detail. describe turns that error into the German
 * message shown to the user. encode and save write sorted, pretty-printed JSON; glossaryPrompt and
 * ensureExists are also covered. Good and bad inputs run as parameterised suites, named through
 * PrintTo and the name lambda by each case's name field. The ConfigFile fixture wipes user data
 * and reads and writes config.json directly.
 */
#include "stores/Config.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sys/stat.h>

namespace sagwerk {
namespace {

using Kind = Config::DecodeError::Kind;

// Starts from the defaults and applies one change, so each expectation states only how it differs
// from Config().
Config changedConfig(const std::function<void(Config&)>& change) {
    Config config;
    change(config);
    return config;
}

struct GoodFile {
    const char* name;
    const char* json;
    Config expected;
};

// GoogleTest prints parameter values through PrintTo; printing the name keeps failure output
// short.
void PrintTo(const GoodFile& file, std::ostream* os) {
    *os << file.name;
}

class DecodesLeniently : public ::testing::TestWithParam<GoodFile> {};

TEST_P(DecodesLeniently, GivesTheExpectedValue) {
    const auto decoded = Config::decode(QByteArray(GetParam().json));
    // On failure, the message shows describe's text for the error that decode returned instead.
    ASSERT_TRUE(std::holds_alternative<Config>(decoded))
        << Config::describe(std::get<Config::DecodeError>(decoded)).toStdString();
    EXPECT_EQ(std::get<Config>(decoded), GetParam().expected);
}

// The lenient rules covered here are that an empty object gives the defaults, unknown keys are
// ignored at the top level and inside llm, null at a known key keeps its default, and an integer
// is accepted for the timeout.
INSTANTIATE_TEST_SUITE_P(
    Config, DecodesLeniently,
    ::testing::Values(
        GoodFile{"emptyObject", "{}", Config()},
        GoodFile{"onlyExtraKeys", R"({"theme": "dark", "version": 3, "llm2": {}})", Config()},
        GoodFile{"llmWithOnlyModel", R"({"llm": {"model": "llama3:8b"}})",
                 changedConfig([](Config& c) { c.llm.model = QStringLiteral("llama3:8b"); })},
        GoodFile{"nullsKeepDefaults",
                 R"({"language": null, "dictionary": null, "llm": null, "snippets": null})", Config()},
        GoodFile{"nullInsideLlm", R"({"llm": {"enabled": null, "timeoutSeconds": null}})", Config()},
        GoodFile{"integerTimeout", R"({"llm": {"timeoutSeconds": 20}})",
                 changedConfig([](Config& c) { c.llm.timeoutSeconds = 20; })},
        GoodFile{"extraKeysInsideLlm", R"({"llm": {"temperature": 0.2, "enabled": false}})",
                 changedConfig([](Config& c) { c.llm.enabled = false; })},
        GoodFile{"everyKey",
                 R"({"language": "de", "dictionary": ["Kubernetes", "Grüße"],
                     "replacements": {"sagwerk": "sag-werk"}, "snippets": {"mfg": "Mit freundlichen Grüßen"},
                     "llm": {"enabled": false, "endpoint": "http://localhost:8080", "model": "m",
                             "timeoutSeconds": 2.5, "instructions": "Ich bin Ärztin."}})",
                 changedConfig([](Config& c) {
                     c.language = QStringLiteral("de");
                     c.dictionary = {QStringLiteral("Kubernetes"), QStringLiteral("Grüße")};
                     c.replacements = {{QStringLiteral("sagwerk"), QStringLiteral("sag-werk")}};
                     c.snippets = {{QStringLiteral("mfg"), QStringLiteral("Mit freundlichen Grüßen")}};
                     // The braced llm values follow the member order: enabled, endpoint, model,
                     // timeoutSeconds, instructions.
                     c.llm = {false, QStringLiteral("http://localhost:8080"), QStringLiteral("m"), 2.5,
                              QStringLiteral("Ich bin Ärztin.")};
                 })},
        // Key names are case-sensitive: "Language" is just another extra key.
        GoodFile{"keysMatchExactly", R"({"Language": 5})", Config()}),
    [](const auto& testCase) { return testCase.param.name; });

struct BadFile {
    const char* name;
    QByteArray json;
    Kind kind;
    QStringList path;
    // describe's expected text, compared in full.
    QString reason; // exact; empty when the parser's text is checked by prefix
};

void PrintTo(const BadFile& file, std::ostream* os) {
    *os << file.name;
}

class RefusesBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusesBadFile, NamesThePlace) {
    const auto& bad = GetParam();
    const auto decoded = Config::decode(bad.json);
    ASSERT_TRUE(std::holds_alternative<Config::DecodeError>(decoded));
    const auto& error = std::get<Config::DecodeError>(decoded);
    EXPECT_EQ(error.kind, bad.kind);
    // codingPath holds keys and array indices as strings. The message joins them with dots, for
    // example dictionary.1.
    EXPECT_EQ(error.codingPath, bad.path);
    EXPECT_EQ(Config::describe(error), bad.reason);
}

// The message used whenever the top-level value is not an object, whatever its kind.
const QString topLevel = QStringLiteral("Die Datei enthält kein JSON-Objekt.");

// A wrong type gives typeMismatch. Null where a value is required gives valueNotFound: an array
// element, a map value, or the whole file. Null at a known key is accepted, as the good files
// show. In firstKeyInOrderWins, language is reported even though llm comes first in the text,
// because decode checks keys in its own order.
INSTANTIATE_TEST_SUITE_P(
    Config, RefusesBadFile,
    ::testing::Values(BadFile{"stringDictionary",
                              R"({"dictionary": "Kubernetes"})",
                              Kind::typeMismatch,
                              {"dictionary"},
                              QStringLiteral("Falscher Wert bei „dictionary“.")},
                      BadFile{"numberInDictionary",
                              R"({"dictionary": ["a", 7, "c"]})",
                              Kind::typeMismatch,
                              {"dictionary", "1"},
                              QStringLiteral("Falscher Wert bei „dictionary.1“.")},
                      BadFile{"nullInDictionary",
                              R"({"dictionary": ["a", "b", null]})",
                              Kind::valueNotFound,
                              {"dictionary", "2"},
                              QStringLiteral("Falscher Wert bei „dictionary.2“.")},
                      BadFile{"stringTimeout",
                              R"({"llm": {"timeoutSeconds": "15"}})",
                              Kind::typeMismatch,
                              {"llm", "timeoutSeconds"},
                              QStringLiteral("Falscher Wert bei „llm.timeoutSeconds“.")},
                      BadFile{"numberAsEnabled",
                              R"({"llm": {"enabled": 1}})",
                              Kind::typeMismatch,
                              {"llm", "enabled"},
                              QStringLiteral("Falscher Wert bei „llm.enabled“.")},
                      BadFile{"llmNotAnObject",
                              R"({"llm": "gemma3:4b"})",
                              Kind::typeMismatch,
                              {"llm"},
                              QStringLiteral("Falscher Wert bei „llm“.")},
                      BadFile{"numberAsMapValue",
                              R"({"replacements": {"a": "b", "teh": 1}})",
                              Kind::typeMismatch,
                              {"replacements", "teh"},
                              QStringLiteral("Falscher Wert bei „replacements.teh“.")},
                      BadFile{"nullAsMapValue",
                              R"({"snippets": {"mfg": null}})",
                              Kind::valueNotFound,
                              {"snippets", "mfg"},
                              QStringLiteral("Falscher Wert bei „snippets.mfg“.")},
                      BadFile{"arrayAsMap",
                              R"({"snippets": ["mfg"]})",
                              Kind::typeMismatch,
                              {"snippets"},
                              QStringLiteral("Falscher Wert bei „snippets“.")},
                      BadFile{"numberAsLanguage",
                              R"({"language": 5})",
                              Kind::typeMismatch,
                              {"language"},
                              QStringLiteral("Falscher Wert bei „language“.")},
                      // Keys are read in their fixed order; the first bad one is reported.
                      BadFile{"firstKeyInOrderWins",
                              R"({"llm": {"model": 1}, "language": 2})",
                              Kind::typeMismatch,
                              {"language"},
                              QStringLiteral("Falscher Wert bei „language“.")},
                      BadFile{"topLevelArray", "[]", Kind::typeMismatch, {}, topLevel},
                      BadFile{"topLevelString", R"("config")", Kind::typeMismatch, {}, topLevel},
                      BadFile{"topLevelNumber", "42", Kind::typeMismatch, {}, topLevel},
                      BadFile{"topLevelNull", "null", Kind::valueNotFound, {}, topLevel}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ConfigDecode, SyntaxErrorsCarryTheParsersDescription) {
    // An empty text, an unterminated object and a stray comma all give dataCorrupted. The detail
    // is the nlohmann parser's message, which contains "parse error", and describe wraps it in
    // parentheses.
    for (const QByteArray& text : {QByteArray(), QByteArray(R"({"language": "de")"), QByteArray("{,}")}) {
        const auto decoded = Config::decode(text);
        ASSERT_TRUE(std::holds_alternative<Config::DecodeError>(decoded)) << text.constData();
        const auto& error = std::get<Config::DecodeError>(decoded);
        EXPECT_EQ(error.kind, Kind::dataCorrupted);
        EXPECT_FALSE(error.detail.isEmpty());
        EXPECT_EQ(Config::describe(error),
                  QStringLiteral("Ungültiges JSON (") + error.detail + QStringLiteral(")."));
        EXPECT_TRUE(error.detail.contains(QStringLiteral("parse error"))) << error.detail.toStdString();
    }
}

// The parser reports a number beyond double's range as a failure of its own
// kind; it is as unreadable as a syntax error, wherever it stands.
TEST(ConfigDecode, NumbersOutOfRangeAreInvalidJson) {
    // Out-of-range numbers fail even under keys that Config ignores, deep inside arrays, or as the
    // whole file, because parsing fails before any key is read.
    for (const QByteArray& text : {QByteArray(R"({"language": "de", "note": 1e999})"),
                                   QByteArray(R"({"llm": {"timeoutSeconds": -1e400}})"),
                                   QByteArray(R"({"extra": [[{"deep": 1E+99999}]]})"), QByteArray("1e999")}) {
        const auto decoded = Config::decode(text);
        ASSERT_TRUE(std::holds_alternative<Config::DecodeError>(decoded)) << text.constData();
        const auto& error = std::get<Config::DecodeError>(decoded);
        EXPECT_EQ(error.kind, Kind::dataCorrupted);
        EXPECT_FALSE(error.detail.isEmpty());
        EXPECT_TRUE(Config::describe(error).startsWith(QStringLiteral("Ungültiges JSON (")));
    }
}

TEST(ConfigDescribe, WithoutDetailSaysOnlyInvalid) {
    // With an empty detail, describe leaves out the parentheses entirely.
    EXPECT_EQ(Config::describe({Kind::dataCorrupted, {}, {}}), QStringLiteral("Ungültiges JSON."));
}

TEST(ConfigGlossary, JoinsTheTermsInStoredOrder) {
    Config config;
    // An empty dictionary gives an empty prompt, not "Glossar: ." with no terms.
    EXPECT_EQ(config.glossaryPrompt(), QString());
    config.dictionary = {QStringLiteral("B"), QStringLiteral("A")};
    EXPECT_EQ(config.glossaryPrompt(), QStringLiteral("Glossar: B, A."));
}

TEST(ConfigEncode, WritesEveryKeySortedAtEveryLevel) {
    Config config;
    config.replacements = {{QStringLiteral("zeta"), QStringLiteral("z")},
                           {QStringLiteral("alpha"), QStringLiteral("a")}};
    const QString text = QString::fromUtf8(Config::encode(config));

    const QStringList inOrder = {"\"dictionary\"",   "\"language\"",     "\"llm\"",   "\"enabled\"",
                                 "\"endpoint\"",     "\"instructions\"", "\"model\"", "\"timeoutSeconds\"",
                                 "\"replacements\"", "\"alpha\"",        "\"zeta\"",  "\"snippets\""};
    // indexOf returns -1 for a missing key, which fails EXPECT_GT even for the first key, because
    // last starts at -1.
    qsizetype last = -1;
    for (const QString& key : inOrder) {
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, last) << key.toStdString() << " missing or out of order in\n" << text.toStdString();
        last = at;
    }
    // Pretty-printed: one member per line.
    EXPECT_TRUE(text.contains(QStringLiteral("\n  \"language\": \"auto\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"http://127.0.0.1:11434\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("\\/")));
}

TEST(ConfigEncode, RoundTripsEveryField) {
    Config config;
    config.language = QStringLiteral("de");
    // The values include non-ASCII text, a slash, quotes, a newline and a tab, so escaping must
    // survive the round trip.
    config.dictionary = {QStringLiteral("Zürich"), QStringLiteral("a/b"), QStringLiteral("\"zitiert\"")};
    config.replacements = {{QStringLiteral("ä"), QStringLiteral("ae")},
                           {QStringLiteral("B"), QStringLiteral("b")}};
    config.snippets = {{QStringLiteral("sig"), QStringLiteral("Zeile 1\nZeile 2")}};
    config.llm = {false, QStringLiteral("http://host:1/"), QStringLiteral("x"), 7.25,
                  QStringLiteral("Tab\there")};

    const auto decoded = Config::decode(Config::encode(config));
    ASSERT_TRUE(std::holds_alternative<Config>(decoded));
    EXPECT_EQ(std::get<Config>(decoded), config);
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { test::wipeUserData(); }

    static QByteArray read() {
        QFile file(Config::url());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QByteArray& data) {
        QDir().mkpath(Config::directory());
        QFile file(Config::url());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
};

TEST_F(ConfigFile, SaveCreatesTheFolderAndAPrivateFile) {
    Config config;
    config.language = QStringLiteral("en");
    // save creates the missing folder itself.
    Config::save(config);

    EXPECT_EQ(Config::url(), Config::directory() + QStringLiteral("/config.json"));
    EXPECT_EQ(read(), Config::encode(config));
    struct stat attributes {};
    ASSERT_EQ(::stat(QFile::encodeName(Config::url()).constData(), &attributes), 0);
    // The permission bits must be owner read and write only (0600).
    EXPECT_EQ(attributes.st_mode & 0777, 0600u);
}

TEST_F(ConfigFile, SaveOfAnUnencodableValueLeavesTheFileAlone) {
    write("{\"language\": \"de\"}");
    Config config;
    // Infinity has no JSON form, so encoding fails and save leaves the existing file untouched.
    config.llm.timeoutSeconds = std::numeric_limits<double>::infinity();
    Config::save(config);
    EXPECT_EQ(read(), QByteArray("{\"language\": \"de\"}"));
}

TEST_F(ConfigFile, EnsureExistsWritesDefaultsOnlyWhereNothingIs) {
    // ensureExists writes the defaults only when nothing exists at the path. It leaves unreadable
    // contents and a directory in place.
    Config::ensureExists();
    EXPECT_EQ(read(), Config::encode(Config()));

    write("kaputt");
    Config::ensureExists();
    EXPECT_EQ(read(), QByteArray("kaputt"));

    QFile::remove(Config::url());
    QDir().mkpath(Config::url());
    Config::ensureExists();
    EXPECT_TRUE(QFileInfo(Config::url()).isDir());
}

} // namespace
} // namespace sagwerk
