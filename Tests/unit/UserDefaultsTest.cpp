/*
 * Tests UserDefaults against a real JSON file in a fresh temporary directory: typed reads, refusal
 * of deeply nested or non-object content, keeping an undecodable file aside as a numbered copy
 * with exactly one log line, merging hand edits made on disk into each write, holding on to
 * changes that failed to write, and leaving alone a path that cannot be read at all. The fixture
 * writes and reads the file behind the store's back so each test can change the disk between
 * calls. LogLines captures SystemLog output only for its own scope, so counts of log lines start
 * at zero wherever one is created.
 */
#include "stores/UserDefaults.h"

#include "stores/SystemLog.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace sagwerk {
namespace {

class UserDefaultsFile : public ::testing::Test {
protected:
    // Without a valid temporary directory every path below would be meaningless, so the test stops
    // here.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString path() const { return root_.filePath(QStringLiteral("defaults.json")); }

    // Truncates before writing, so a shorter text never leaves the tail of an earlier one behind;
    // an ASSERT failure here returns only from this helper, not from the test.
    void write(const std::string& text) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    QByteArray read() const {
        QFile file(path());
        // Gives an empty array when the path cannot be opened, for example when it is missing or
        // is a directory.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The default name is the first copy kept aside; when it already exists the store uses
    // "defaults.defekt-2.json", then "-3", as AnEarlierCopyIsNeverReplaced shows.
    QString copyPath(const char* name = "defaults.defekt.json") const {
        return root_.filePath(QString::fromLatin1(name));
    }

    // With exceptions switched off, unparsable text yields a discarded value instead of throwing,
    // so a comparison with it simply fails.
    nlohmann::json onDisk() const { return nlohmann::json::parse(read().toStdString(), nullptr, false); }

    QTemporaryDir root_;
};

// The system log's lines while it lives.
class LogLines {
public:
    LogLines() {
        // The sink holds this object's this pointer, which is why copying is deleted below.
        SystemLog::setSink([this](const QString& line) { lines << line; });
    }
    // Replaces the sink with an empty function so nothing keeps calling into a destroyed object.
    ~LogLines() { SystemLog::setSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines;
};

TEST_F(UserDefaultsFile, KeepsTheTypesOfAReadableFile) {
    write(R"({"soundsEnabled": false, "dongleDock": "links", "setupStep": 3, "dongleCenter": [{"x": 1.5}]})");
    const UserDefaults defaults(path());
    EXPECT_EQ(defaults.get<bool>("soundsEnabled"), false);
    EXPECT_EQ(defaults.get<QString>("dongleDock"), QStringLiteral("links"));
    EXPECT_EQ(defaults.get<std::int64_t>("setupStep"), 3);
    // Reads are strict about type: a string stored under the key gives nullopt when asked for a
    // bool.
    EXPECT_EQ(defaults.get<bool>("dongleDock"), std::nullopt);
    ASSERT_TRUE(defaults.object("dongleCenter"));
    EXPECT_EQ((*defaults.object("dongleCenter"))[0]["x"], 1.5);
}

// Nesting far beyond what any setting uses would overflow the stack when the
// value is copied or written: the file counts as unreadable, and the next
// change writes a small file quickly.
TEST_F(UserDefaultsFile, RefusesAFileNestedTooDeeply) {
    struct Case {
        const char* name;
        int depth;
        bool readable;
    };
    const Case cases[] = {
        {"a list of small objects", 3, true},
        {"nested a little more", 8, true},
        {"nested one level too deep", 9, false},
        {"nested tens of thousands of levels", 200000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is an object holding depth brackets, so depth 8 is still readable and
        // depth 9 is where the store gives up.
        const auto depth = static_cast<std::size_t>(c.depth);
        write(R"({"soundsEnabled": false, "hintsSeen": )" + std::string(depth, '[') +
              std::string(depth, ']') + "}");
        UserDefaults defaults(path());
        EXPECT_EQ(defaults.get<bool>("soundsEnabled").has_value(), c.readable);
        EXPECT_EQ(defaults.object("hintsSeen").has_value(), c.readable);

        // After an unreadable file the write starts from nothing but this key, so its size stays
        // far below the bound; for depth 9 the bound is 200 + 360 = 560 bytes.
        defaults.set("setupStep", 1);
        const QByteArray written = read();
        EXPECT_LT(written.size(), 200 + c.depth * 40);
        // A fresh store over the written file proves it is readable again.
        EXPECT_EQ(UserDefaults(path()).get<std::int64_t>("setupStep"), 1);
    }
}

TEST_F(UserDefaultsFile, AnythingButAnObjectIsUnreadable) {
    // An empty file, a top-level array, null, a string, a number beyond double range and a
    // truncated object all count as unreadable.
    for (const char* text : {"", "[]", "null", "\"x\"", "{\"a\": 1e999}", "{\"a\": "}) {
        SCOPED_TRACE(text);
        write(text);
        const UserDefaults defaults(path());
        EXPECT_FALSE(defaults.object("a"));
    }
}

// One slip in a hand edit must not cost every preference: the file is kept
// aside, the log names the parser's complaint, and only then do the defaults
// apply. A missing file is no fault.
TEST_F(UserDefaultsFile, AFileThatDoesNotDecodeIsKeptAsideAndLogged) {
    struct Case {
        const char* name;
        std::string text;
        const char* complaint;
    };
    const Case cases[] = {
        {"a trailing comma", "{\n  \"setupCompleted\": true,\n  \"keepAudio\": false,\n}\n",
         "parse error at line 4"},
        {"a comment line", "{\n  // mein Mikrofon\n  \"microphoneUID\": \"usb-1\"\n}\n",
         "parse error at line 2"},
        {"a missing brace", "{\"setupCompleted\": true, \"whisperModel\": \"ggml-small.bin\"\n",
         "parse error at line 2"},
        {"a list instead of an object", "[1, 2]", "kein JSON-Objekt"},
        {"a number too large", "{\"setupStep\": 1e999}", "number overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the copy left by the previous case lets each case expect the first copy name.
        QFile::remove(copyPath());
        write(c.text);
        LogLines log;
        UserDefaults defaults(path());
        EXPECT_EQ(defaults.get<bool>("setupCompleted"), std::nullopt);
        // The copy must match the broken text byte for byte.
        EXPECT_EQ(test::readFile(copyPath()).toStdString(), c.text);
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("sag-werk: defaults.json fehlerhaft: ")))
            << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[0].contains(QLatin1String(c.complaint))) << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[0].contains(copyPath())) << log.lines[0].toStdString();

        // The first write starts from the defaults; the copy stays as it was.
        defaults.set("permissionsRequested.developerID", true);
        // Nothing from the broken file is merged into the first write, and writing adds no log
        // line.
        EXPECT_EQ(onDisk(), (nlohmann::json{{"permissionsRequested.developerID", true}}));
        EXPECT_EQ(test::readFile(copyPath()).toStdString(), c.text);
        EXPECT_EQ(log.lines.size(), 1);
    }

    // A missing file must neither log nor produce a copy, even after a write.
    QFile::remove(path());
    QFile::remove(copyPath());
    LogLines log;
    UserDefaults missing(path());
    missing.set("setupCompleted", true);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(copyPath()));
}

TEST_F(UserDefaultsFile, AnEarlierCopyIsNeverReplaced) {
    ASSERT_TRUE(test::writeFile(copyPath(), "{\"von\": \"gestern\",}"));
    write("{\"setupCompleted\": true,}");
    {
        LogLines log;
        const UserDefaults first(path());
        ASSERT_EQ(log.lines.size(), 1);
        // The older copy occupies the first name, so this one gets the "-2" suffix.
        EXPECT_TRUE(log.lines[0].contains(copyPath("defaults.defekt-2.json"))) << log.lines[0].toStdString();
    }
    // Started again before anything was written: the same bytes need no third copy.
    const UserDefaults second(path());
    EXPECT_EQ(test::readFile(copyPath()), "{\"von\": \"gestern\",}");
    EXPECT_EQ(test::readFile(copyPath("defaults.defekt-2.json")), "{\"setupCompleted\": true,}");
    EXPECT_FALSE(QFileInfo::exists(copyPath("defaults.defekt-3.json")));

    // Different broken bytes get the next free name.
    write("{\"setupCompleted\": false,}");
    const UserDefaults third(path());
    EXPECT_EQ(test::readFile(copyPath("defaults.defekt-3.json")), "{\"setupCompleted\": false,}");
}

// A key edited by hand while the program runs keeps the user's value; the
// keys the program changes get the program's.
TEST_F(UserDefaultsFile, AWriteTakesUpWhatChangedOnDisk) {
    write(R"({"setupCompleted": true, "keepAudio": false, "hintsSeen": "history", "dongleVisible": true})");
    UserDefaults defaults(path());

    // Changed behind the store's back: startPage added, hintsSeen removed, dongleVisible flipped
    // to false.
    write(R"({"setupCompleted": true, "keepAudio": false, "startPage": "stats", "dongleVisible": false})");
    // The write re-reads the disk first; only the key being set takes the program's value, every
    // other key comes from the file.
    defaults.set("dongleVisible", true);
    EXPECT_EQ(onDisk(), (nlohmann::json{{"setupCompleted", true},
                                        {"keepAudio", false},
                                        {"startPage", "stats"},
                                        {"dongleVisible", true}}));
    EXPECT_EQ(defaults.get<QString>("startPage"), QStringLiteral("stats"));
    EXPECT_EQ(defaults.object("hintsSeen"), std::nullopt) << "removed by hand";

    // Broken by hand meanwhile: kept aside, and the program's values written.
    write(R"({"setupCompleted": true, "startPage": "dictionary",})");
    LogLines log;
    defaults.remove("dongleVisible");
    EXPECT_EQ(onDisk(),
              (nlohmann::json{{"setupCompleted", true}, {"keepAudio", false}, {"startPage", "stats"}}));
    EXPECT_EQ(test::readFile(copyPath()), R"({"setupCompleted": true, "startPage": "dictionary",})");
    EXPECT_EQ(log.lines.size(), 1);
}

// A change that could not be written is not lost to the next write's
// re-reading: the file has never seen it.
TEST_F(UserDefaultsFile, AChangeThatCouldNotBeWrittenIsWrittenWithTheNext) {
    const QString folder = root_.filePath(QStringLiteral("einstellungen"));
    // A regular file named like the folder makes the first write fail.
    ASSERT_TRUE(test::writeFile(folder, "kein Ordner"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    defaults.set("setupCompleted", true);
    // The failed write still leaves the value in memory.
    EXPECT_EQ(defaults.get<bool>("setupCompleted"), true);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/defaults.json"), R"({"startPage": "stats"})"));
    // This write re-reads the now writable file and carries the earlier unwritten setupCompleted
    // along with startPage and the new key.
    defaults.set("keepAudio", false);
    EXPECT_EQ(nlohmann::json::parse(test::readFile(folder + QStringLiteral("/defaults.json")).toStdString()),
              (nlohmann::json{{"startPage", "stats"}, {"setupCompleted", true}, {"keepAudio", false}}));
}

// What cannot be read at all cannot be kept aside: it is not written over.
TEST_F(UserDefaultsFile, AFileThatCannotBeReadIsNotWrittenOver) {
    // The settings path is a directory, so reading fails outright rather than producing bad JSON.
    ASSERT_TRUE(QDir().mkpath(path()));
    ASSERT_TRUE(test::writeFile(path() + QStringLiteral("/inhalt"), "x"));
    LogLines log;
    UserDefaults defaults(path());
    defaults.set("setupCompleted", true);
    defaults.set("keepAudio", false);
    EXPECT_EQ(defaults.get<bool>("setupCompleted"), true);
    EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("/inhalt")));
    // Two writes, yet only the single "nicht lesbar" line, and the directory's content survives.
    ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("sag-werk: defaults.json nicht lesbar: ")))
        << log.lines[0].toStdString();
}

} // namespace
} // namespace sagwerk
