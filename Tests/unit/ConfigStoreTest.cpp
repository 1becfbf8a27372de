/*
 * Tests ConfigStore. The store holds the live Config, reads config.json on construction and on
 * reload, saves edits made through update, and reports a brokenReason while the file cannot be
 * decoded or written. The fixture wipes user data and routes SystemLog lines into logged, so tests
 * can count log lines. read and write change the file directly, behind the store's back.
 * QSignalSpy counts brokenReasonChanged and configChanged.
 */
#include "stores/ConfigStore.h"

#include "stores/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <utility>

namespace sagwerk {
namespace {

const QString brokenLinePrefix = QStringLiteral("sag-werk: config.json fehlerhaft: ");

class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::wipeUserData();
        // The sink captures this, so TearDown clears it before the fixture is destroyed.
        SystemLog::setSink([this](const QString& line) { logged.append(line); });
    }
    void TearDown() override { SystemLog::setSink({}); }

    // A broken file set aside by resetBrokenFile lands under this name, or a numbered one if this
    // name is taken.
    static QString defektPath() { return Config::directory() + QStringLiteral("/config.defekt.json"); }

    // A missing or unreadable file reads as an empty array, which cannot be told apart from an
    // empty file.
    static QByteArray read(const QString& path = Config::url()) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QByteArray& data, const QString& path = Config::url()) {
        QDir().mkpath(Config::directory());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    // std::get throws if the file does not decode, which fails the test that called it.
    static Config fromFile() { return std::get<Config>(Config::decode(read())); }

    QStringList logged;
};

TEST_F(ConfigStoreTest, StartsHealthyAndWritesTheDefaultsWhenTheFileIsMissing) {
    ConfigStore store;
    EXPECT_EQ(store.config(), Config());
    EXPECT_FALSE(store.brokenReason());
    // A missing file is created with the encoded defaults at construction.
    EXPECT_EQ(read(), Config::encode(Config()));
}

TEST_F(ConfigStoreTest, StartsWithTheFileOnDisk) {
    write(R"({"language": "fr"})");
    ConfigStore store;
    EXPECT_EQ(store.config().language, QStringLiteral("fr"));
    // The user's file is read, not rewritten.
    EXPECT_EQ(read(), QByteArray(R"({"language": "fr"})"));
}

// Reloading the same defect twice gives one log line and one brokenReasonChanged. The three reason
// changes counted are: broken at dictionary, changed to llm.timeoutSeconds, cleared. configChanged
// stays silent because the last good value is kept.
TEST_F(ConfigStoreTest, BrokenFileLogsOncePerDefect) {
    write(R"({"language": "de"})");
    ConfigStore store;
    QSignalSpy reasonSpy(&store, &ConfigStore::brokenReasonChanged);
    QSignalSpy configSpy(&store, &ConfigStore::configChanged);

    write(R"({"dictionary": "Kubernetes"})");
    store.reload();
    store.reload();
    ASSERT_EQ(store.brokenReason(), QStringLiteral("Falscher Wert bei „dictionary“."));
    EXPECT_EQ(logged, QStringList{brokenLinePrefix + QStringLiteral("Falscher Wert bei „dictionary“.")});
    EXPECT_EQ(reasonSpy.count(), 1);
    // The last good value stays live.
    EXPECT_EQ(store.config().language, QStringLiteral("de"));
    EXPECT_EQ(configSpy.count(), 0);

    write(R"({"llm": {"timeoutSeconds": "lang"}})");
    store.reload();
    EXPECT_EQ(store.brokenReason(), QStringLiteral("Falscher Wert bei „llm.timeoutSeconds“."));
    EXPECT_EQ(logged.size(), 2);
    EXPECT_EQ(logged.last(), brokenLinePrefix + QStringLiteral("Falscher Wert bei „llm.timeoutSeconds“."));

    // Fixing the file by hand leaves the broken state and publishes the file's value.
    write(R"({"language": "en"})");
    store.reload();
    EXPECT_FALSE(store.brokenReason());
    EXPECT_EQ(store.config().language, QStringLiteral("en"));
    EXPECT_EQ(reasonSpy.count(), 3);
    EXPECT_EQ(logged.size(), 2);
}

// Each case builds a healthy store from "{}" and then breaks the file behind it. The update still
// takes effect in memory, but the broken bytes are left exactly as they were, including an empty
// file and a number beyond double's range.
TEST_F(ConfigStoreTest, EveryKindOfDefectStopsSaving) {
    const QByteArray defects[] = {"[]",
                                  "\"text\"",
                                  "42",
                                  "null",
                                  "",
                                  "{\"language\": \"de\"",
                                  "{\"language\": \"de\", \"note\": 1e999}"};
    for (const QByteArray& defect : defects) {
        SCOPED_TRACE(defect.constData());
        write("{}");
        ConfigStore store;
        write(defect);
        store.update([](Config& c) { c.language = QStringLiteral("it"); });
        ASSERT_TRUE(store.brokenReason());
        EXPECT_FALSE(store.brokenReason()->isEmpty());
        EXPECT_EQ(store.config().language, QStringLiteral("it"));
        EXPECT_EQ(read(), defect);
    }
}

// The update applies to the last good value, so "neu" is appended to "alt" rather than to the
// broken file's list. resetBrokenFile then sets the broken bytes aside as config.defekt-2.json,
// writes the in-memory config, and logs a second line naming the copy.
TEST_F(ConfigStoreTest, EditsWhileBrokenStayInMemoryUntilReset) {
    write(R"({"dictionary": ["alt"]})");
    ConfigStore store;
    const QByteArray broken = R"({"dictionary": ["a", 2]})";
    write(broken);
    write("eine ältere Sicherung", defektPath());

    store.update([](Config& c) { c.dictionary.append(QStringLiteral("neu")); });
    EXPECT_EQ(store.config().dictionary, (QStringList{"alt", "neu"}));
    EXPECT_EQ(read(), broken);

    QSignalSpy reasonSpy(&store, &ConfigStore::brokenReasonChanged);
    store.resetBrokenFile();
    EXPECT_FALSE(store.brokenReason());
    EXPECT_EQ(reasonSpy.count(), 1);
    // The earlier copy stays; this one is numbered beside it.
    EXPECT_EQ(read(defektPath()), "eine ältere Sicherung");
    EXPECT_EQ(read(Config::directory() + QStringLiteral("/config.defekt-2.json")), broken);
    EXPECT_EQ(fromFile(), store.config());

    // Healthy again: the next edit is saved at once.
    store.update([](Config& c) { c.language = QStringLiteral("de"); });
    EXPECT_EQ(fromFile().language, QStringLiteral("de"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].endsWith(QStringLiteral("config.defekt-2.json"))) << logged[1].toStdString();
}

// Keys this version does not know, at the top and inside "llm", are a newer
// version's or the user's: an edit by this version keeps them.
TEST_F(ConfigStoreTest, AnEditKeepsKeysThisVersionDoesNotKnow) {
    // The file holds keys that Config does not decode, at the top level and inside llm. The saved
    // file must still carry them after the edit.
    write(R"({"language": "de", "theme": {"accent": "grün"}, "notiz": "von Hand",)"
          R"( "llm": {"model": "m", "temperature": 0.2}, "snippets": {"mfg": "Mit freundlichen Grüßen"}})");
    ConfigStore store;
    store.update([](Config& c) {
        c.dictionary.append(QStringLiteral("Kubernetes"));
        c.snippets.clear();
    });
    const nlohmann::json saved = nlohmann::json::parse(read().toStdString());
    EXPECT_EQ(saved["theme"], (nlohmann::json{{"accent", "grün"}}));
    EXPECT_EQ(saved["notiz"], "von Hand");
    EXPECT_EQ(saved["llm"]["temperature"], 0.2);
    EXPECT_EQ(saved["llm"]["model"], "m");
    // The user's entries are the configuration itself: a removed one goes.
    EXPECT_EQ(saved["snippets"], nlohmann::json::object());
    EXPECT_EQ(fromFile().dictionary, QStringList{QStringLiteral("Kubernetes")});
}

// A config.json the user made read-only is not replaced behind their back:
// edits stay in memory, the banner's mark says they are not saved, and the
// file becomes the program's again once it is writable.
TEST_F(ConfigStoreTest, AReadOnlyFileIsNotReplaced) {
    const QByteArray mine = R"({"language": "de"})";
    write(mine);
    ASSERT_TRUE(QFile::setPermissions(Config::url(), QFile::ReadOwner | QFile::ReadGroup));
    ConfigStore store;
    EXPECT_EQ(store.config().language, QStringLiteral("de"));
    // A read-only file gives readOnlyReason right away. Neither update nor reload writes the file
    // or restores its write permission, and only one line is logged for all three.
    EXPECT_EQ(store.brokenReason(), ConfigStore::readOnlyReason);

    store.update([](Config& c) { c.language = QStringLiteral("fr"); });
    store.reload();
    EXPECT_EQ(read(), mine);
    EXPECT_EQ(QFileInfo(Config::url()).permissions() & QFile::WriteOwner, QFile::Permissions());
    EXPECT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::setPermissions(Config::url(), QFile::ReadOwner | QFile::WriteOwner));
    // Once the owner can write again, reload clears the reason and the next update is saved.
    store.reload();
    EXPECT_FALSE(store.brokenReason());
    store.update([](Config& c) { c.language = QStringLiteral("it"); });
    EXPECT_EQ(fromFile().language, QStringLiteral("it"));
}

TEST_F(ConfigStoreTest, AFixedFileReplacesEditsMadeWhileBroken) {
    ConfigStore store;
    write("{");
    store.update([](Config& c) { c.language = QStringLiteral("it"); });
    write(R"({"language": "es"})");
    store.reload();
    // An edit made while the file was broken is dropped once a repaired file is reloaded; the
    // file's value wins.
    EXPECT_EQ(store.config().language, QStringLiteral("es"));
    EXPECT_FALSE(store.brokenReason());
}

TEST_F(ConfigStoreTest, DeletedFileGivesDefaultsWithoutRecreatingIt) {
    write(R"({"language": "de"})");
    ConfigStore store;
    write("{");
    store.reload();
    ASSERT_TRUE(store.brokenReason());

    QFile::remove(Config::url());
    QSignalSpy configSpy(&store, &ConfigStore::configChanged);
    // A file deleted while broken reloads as the defaults, emits configChanged once, clears the
    // reason and is not recreated. The next update creates it.
    store.reload();
    EXPECT_EQ(store.config(), Config());
    EXPECT_EQ(configSpy.count(), 1);
    EXPECT_FALSE(store.brokenReason());
    EXPECT_FALSE(QFileInfo::exists(Config::url()));

    store.update([](Config& c) { c.language = QStringLiteral("nl"); });
    EXPECT_EQ(fromFile().language, QStringLiteral("nl"));
}

TEST_F(ConfigStoreTest, AFolderInPlaceOfTheFileIsNotBroken) {
    ConfigStore store;
    store.update([](Config& c) { c.language = QStringLiteral("de"); });
    QFile::remove(Config::url());
    QDir().mkpath(Config::url());
    // A directory at the file's path reloads as the defaults, without a broken reason or a log
    // line.
    store.reload();
    EXPECT_EQ(store.config(), Config());
    EXPECT_FALSE(store.brokenReason());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(ConfigStoreTest, ReloadPublishesOnlyChangesButEditsAlwaysPublish) {
    ConfigStore store;
    QSignalSpy configSpy(&store, &ConfigStore::configChanged);

    // Same value, different text.
    write(R"({"llm": {"timeoutSeconds": 15}, "language": "auto", "extra": 1})");
    // This text decodes to the defaults (timeout 15, language auto, unknown key ignored), so
    // reload emits nothing.
    store.reload();
    EXPECT_EQ(configSpy.count(), 0);

    write(R"({"snippets": {"mfg": "Mit freundlichen Grüßen"}})");
    store.reload();
    EXPECT_EQ(configSpy.count(), 1);

    // Even an update that changes nothing emits configChanged.
    store.update([](Config&) {});
    EXPECT_EQ(configSpy.count(), 2);
}

TEST_F(ConfigStoreTest, AnEditMadeByAnObserverOfAnotherEditIsKept) {
    ConfigStore store;
    // The way a card that hides when smoothing goes off saves its text.
    bool nested = false;
    // std::exchange lets the handler edit only once. Otherwise its own update would re-enter this
    // handler on every configChanged.
    QObject::connect(&store, &ConfigStore::configChanged, &store, [&] {
        if (std::exchange(nested, true))
            return;
        store.update([](Config& c) { c.llm.instructions = QStringLiteral("Ich duze alle."); });
    });
    store.update([](Config& c) { c.llm.enabled = false; });
    // Both the outer edit and the nested one must be in memory and on disk.
    for (const Config& config : {store.config(), fromFile()}) {
        EXPECT_FALSE(config.llm.enabled);
        EXPECT_EQ(config.llm.instructions, QStringLiteral("Ich duze alle."));
    }
}

TEST_F(ConfigStoreTest, ResetWithoutAFileStillWritesIt) {
    ConfigStore store;
    store.update([](Config& c) { c.language = QStringLiteral("pt"); });
    QFile::remove(Config::url());
    QDir(Config::directory()).removeRecursively();
    // With the folder gone, there is no broken file to set aside, so no defekt copy appears. The
    // in-memory config is still written, recreating the folder.
    store.resetBrokenFile();
    EXPECT_FALSE(QFileInfo::exists(defektPath()));
    EXPECT_EQ(fromFile().language, QStringLiteral("pt"));
}

} // namespace
} // namespace sagwerk
