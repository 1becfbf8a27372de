/*
 * Tests HistoryStore, which keeps up to capacity (20) dictation entries, newest first, in a
 * compact history.json. It moves each dictation's temporary recording into an audio folder, under
 * a file named after the entry id. Each test wipes user data and opens a fresh store over a
 * temporary data directory, and reopening reads the file back from disk. The tests cover the file
 * format and decoding, the keepAudio setting, and trimming along with its recordings. They also
 * cover saving before deleting, loading oversized or broken files, clean-up of stale temporary
 * files and orphaned recordings, and refusing an audio path that is not a plain folder.
 */
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace sagwerk {
namespace {

using nlohmann::json;
using test::readFile;
using test::writeFile;

// Returns the permission bits, including setuid, setgid and sticky bits, or 0 when stat fails, so
// a missing path never matches 0600 or 0700.
unsigned mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The upper-case id without braces, the form the tests expect in the JSON and in recording file
// names.
QString upper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The keepAudio test calls this again for each case, so a value set in one case is not
        // seen by the next.
        test::wipeUserData();
        ASSERT_TRUE(root_.isValid());
    }

    // Not created up front: the store makes it.
    QString directory() const { return root_.path() + QStringLiteral("/data"); }
    QString audioFolder() const { return directory() + QStringLiteral("/audio"); }

    // make_unique builds the new store before the old one is destroyed, so two stores briefly
    // exist over the same directory; each open reads history.json again.
    HistoryStore& open() {
        store_ = std::make_unique<HistoryStore>(directory());
        return *store_;
    }

    // A temporary recording, as the recorder leaves it.
    QString recording(const QByteArray& content = "RIFF-recording") {
        // The counter is incremented before use, so the files are rec-1.wav, rec-2.wav and so on,
        // and names never repeat within a test.
        const QString path = Paths::temporaryDirectory() + QStringLiteral("/rec-%1.wav").arg(++recordings_);
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // Parses the saved history.json directly rather than through the store, to check what is
    // really on disk.
    json file() const {
        return json::parse(readFile(directory() + QStringLiteral("/history.json")).toStdString());
    }

    void plantAudio(const QString& name) {
        QDir().mkpath(audioFolder());
        ASSERT_TRUE(writeFile(audioFolder() + QLatin1Char('/') + name, "x"));
    }

    QTemporaryDir root_;
    std::unique_ptr<HistoryStore> store_;
    int recordings_ = 0;
};

TEST_F(HistoryStoreTest, WritesCompactFileWithOnlyTheKeysThatAreSet) {
    HistoryStore& store = open();
    QSignalSpy changed(&store, &HistoryStore::entriesChanged);
    const QString first = recording("first recording");
    // The second add comes last, so the failed entry is array[0] and the successful one array[1].
    store.add(QStringLiteral("Hallo Welt"), QStringLiteral("hallo welt"), std::nullopt, first);
    store.add(QString(), std::nullopt, QStringLiteral("Nichts erkannt."), std::nullopt);
    EXPECT_EQ(changed.count(), 2);

    const QByteArray bytes = readFile(store.url());
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    const json array = json::parse(bytes.toStdString());
    ASSERT_EQ(array.size(), 2u);

    const json& failed = array[0];
    // A failed entry without raw or audio has exactly four keys: id, date, text and error.
    EXPECT_EQ(failed.size(), 4u) << failed.dump();
    EXPECT_EQ(failed["text"], "");
    EXPECT_EQ(failed["error"], "Nichts erkannt.");
    EXPECT_FALSE(failed.contains("raw"));
    EXPECT_FALSE(failed.contains("hasAudio"));

    const json& success = array[1];
    EXPECT_EQ(success["raw"], "hallo welt");
    EXPECT_EQ(success["hasAudio"], true);
    EXPECT_FALSE(success.contains("error"));
    const QString id = QString::fromStdString(success["id"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();

    // Seconds since 2001-01-01 UTC.
    const double expected =
        static_cast<double>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()) - 978307200.0;
    // Five seconds of tolerance cover the time between the add and this check.
    EXPECT_NEAR(success["date"].get<double>(), expected, 5.0);

    // The recording moved unchanged and privately.
    const QString kept = audioFolder() + QLatin1Char('/') + id + QStringLiteral(".wav");
    EXPECT_EQ(readFile(kept), "first recording");
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(mode(kept), 0600u);
    EXPECT_EQ(mode(audioFolder()), 0700u);
    EXPECT_EQ(mode(store.url()), 0600u);
    EXPECT_EQ(mode(directory()), 0700u);

    const std::vector<HistoryEntry> written = store.entries();
    // A reopened store decodes the same entries it wrote, so the file round-trips.
    EXPECT_EQ(open().entries(), written);
}

TEST_F(HistoryStoreTest, Decoding) {
    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    // An id in lower case, null optionals and extra keys still decode. Wrong types, a braced id,
    // missing or null text, a top-level object, cut-off JSON and out-of-range numbers reject the
    // whole file, even when the bad number sits in an ignored key.
    const std::vector<Case> cases = {
        {"lower-case id", R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","date":1.5,"text":"a"}])", true},
        {"null optionals",
         R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":"a","raw":null,"error":null,"hasAudio":null}])",
         true},
        {"extra keys", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":"a","mood":"gut"}])",
         true},
        {"empty list", "[]", true},
        {"date as string",
         R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":"2025-01-01","text":"a"}])", false},
        {"id not a uuid", R"([{"id":"kein-uuid","date":1,"text":"a"}])", false},
        {"id in braces", R"([{"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","date":1,"text":"a"}])", false},
        {"text missing", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1}])", false},
        {"text null", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":null}])", false},
        {"hasAudio as number",
         R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":"a","hasAudio":1}])", false},
        {"raw as number", R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":"a","raw":3}])",
         false},
        {"an object", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})", false},
        {"not json", "[{", false},
        {"date beyond any number",
         R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1e999,"text":"a"}])", false},
        {"number beyond range in an extra key",
         R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"text":"a","x":-1e400}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = HistoryStore::decode(QByteArray::fromStdString(c.json));
        ASSERT_EQ(entries.has_value(), c.decodes);
        // An empty list is a successful decode with nothing to inspect; for the rest, the id
        // matches whatever its case in the JSON, and every optional is absent.
        if (!entries || entries->empty())
            continue;
        const HistoryEntry& entry = entries->front();
        EXPECT_EQ(upper(entry.id), id);
        EXPECT_EQ(entry.raw, std::nullopt);
        EXPECT_EQ(entry.error, std::nullopt);
        EXPECT_EQ(entry.hasAudio, std::nullopt);
    }

    // Dates keep their fraction both ways.
    const auto entries =
        HistoryStore::decode(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1.25,"text":"a"}])");
    ASSERT_TRUE(entries);
    // 1.25 seconds after the reference moment is 00:00:01.250 on 2001-01-01 UTC, and encoding
    // writes 1.25 back unchanged.
    EXPECT_EQ(entries->front().date, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 250), Qt::UTC));
    EXPECT_EQ(json::parse(HistoryStore::encode(*entries).toStdString())[0]["date"], 1.25);
}

TEST_F(HistoryStoreTest, KeepAudioDecidesOnlyForSuccessfulDictations) {
    struct Case {
        const char* name;
        std::optional<json> stored;
        bool failed;
        bool kept;
    };
    // Only a JSON boolean turns keeping on or off: a string or a number counts as unset, and unset
    // keeps the recording. A failed dictation keeps its recording even when keepAudio is off.
    const std::vector<Case> cases = {
        {"default", std::nullopt, false, true},
        {"on", json(true), false, true},
        {"off", json(false), false, false},
        {"off, failed dictation", json(false), true, true},
        {"a string counts as missing", json("nein"), false, true},
        {"a number counts as missing", json(0), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::wipeUserData();
        if (c.stored)
            UserDefaults::standard().set("keepAudio", *c.stored);
        HistoryStore& store = open();
        const QString audio = recording();
        if (c.failed)
            store.add(QString(), std::nullopt, QStringLiteral("Fehler"), audio);
        else
            store.add(QStringLiteral("Text"), QStringLiteral("Text"), std::nullopt, audio);

        // front() is the newest entry, the one just added; in every case the temporary file is
        // gone, and hasAudio is true when kept and absent rather than false otherwise.
        const HistoryEntry& entry = store.entries().front();
        EXPECT_FALSE(QFileInfo::exists(audio));
        EXPECT_EQ(QFileInfo::exists(store.audioPath(entry.id)), c.kept);
        EXPECT_EQ(entry.hasAudio, c.kept ? std::optional(true) : std::nullopt);
        EXPECT_EQ(file()[0].contains("hasAudio"), c.kept);
    }
}

TEST_F(HistoryStoreTest, TwentyFirstEntryDropsTheOldestWithItsRecording) {
    HistoryStore& store = open();
    // The oldest entry's move failed (hasAudio false), the next has no
    // recording at all; files under their names go with them regardless.
    store.add(QStringLiteral("eins"), QStringLiteral("eins"), std::nullopt,
              Paths::temporaryDirectory() + QStringLiteral("/fehlt.wav"));
    // The source file never existed, so the move fails and hasAudio is stored as false.
    const HistoryEntry oldest = store.entries().front();
    ASSERT_EQ(oldest.hasAudio, false);
    store.add(QStringLiteral("zwei"), QStringLiteral("zwei"), std::nullopt, std::nullopt);
    const HistoryEntry second = store.entries().front();
    ASSERT_EQ(second.hasAudio, std::nullopt);
    // Files are planted under both ids afterwards, to show that trimming deletes the id-named file
    // whatever hasAudio says.
    plantAudio(upper(oldest.id) + QStringLiteral(".wav"));
    plantAudio(upper(second.id) + QStringLiteral(".wav"));

    // Entries 3 to 20 fill the store to capacity without dropping anything.
    for (int i = 3; i <= 20; ++i)
        store.add(QString::number(i), QString::number(i), std::nullopt, std::nullopt);
    ASSERT_EQ(store.entries().size(), 20u);
    EXPECT_TRUE(QFileInfo::exists(store.audioPath(oldest.id)));

    // The 21st entry drops the oldest ("eins") along with its planted file, leaving "zwei" as the
    // last; the 22nd then drops "zwei" and its file.
    store.add(QStringLiteral("21"), QStringLiteral("21"), std::nullopt, std::nullopt);
    ASSERT_EQ(store.entries().size(), 20u);
    EXPECT_EQ(store.entries().front().text, QStringLiteral("21"));
    EXPECT_EQ(store.entries().back().id, second.id);
    EXPECT_FALSE(QFileInfo::exists(store.audioPath(oldest.id)));
    EXPECT_TRUE(QFileInfo::exists(store.audioPath(second.id)));
    EXPECT_EQ(file().size(), 20u);

    store.add(QStringLiteral("22"), QStringLiteral("22"), std::nullopt, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store.audioPath(second.id)));
}

// A recording goes only after the shortened history is saved: were the
// process killed in between, history.json would list an entry without it.
// A save that fails stands for that moment.
TEST_F(HistoryStoreTest, RecordingsGoOnlyOnceTheHistoryWithoutThemIsSaved) {
    HistoryStore& store = open();
    // Twenty entries, each with a recording, fill the store so the next add has to drop one.
    for (int i = 1; i <= 20; ++i)
        store.add(QString::number(i), QString::number(i), std::nullopt, recording());
    const std::vector<HistoryEntry> entries = store.entries();
    const auto exists = [&](const HistoryEntry& entry) {
        return QFileInfo::exists(store.audioPath(entry.id));
    };
    // A folder where history.json belongs: every save fails, even for root.
    ASSERT_TRUE(QFile::remove(store.url()));
    ASSERT_TRUE(QDir().mkpath(store.url()));

    // The trimming happens in memory, but the oldest entry's recording stays because the save
    // failed; remove and clear behave the same way.
    store.add(QStringLiteral("21"), QStringLiteral("21"), std::nullopt, recording());
    EXPECT_EQ(store.entries().size(), 20u);
    EXPECT_TRUE(exists(entries.back()));
    store.remove(entries[0].id);
    EXPECT_TRUE(exists(entries[0]));
    store.clear();
    EXPECT_TRUE(exists(entries[1]));

    // Once saving works again, what the saved history drops goes.
    ASSERT_TRUE(QDir().rmdir(store.url()));
    // After clear, a and b are the only entries, with a the older, so removing it deletes its
    // recording and leaves one entry in the file.
    store.add(QStringLiteral("a"), QStringLiteral("a"), std::nullopt, recording());
    store.add(QStringLiteral("b"), QStringLiteral("b"), std::nullopt, recording());
    const HistoryEntry a = store.entries().back();
    ASSERT_TRUE(exists(a));
    store.remove(a.id);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(file().size(), 1u);
}

// A history.json far longer than the store ever writes (by hand, or by
// another program) loads as its newest entries, fast and small.
TEST_F(HistoryStoreTest, LoadingKeepsOnlyTheNewestEntries) {
    std::vector<HistoryEntry> entries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 5000 entries, one second apart, newest first, each marked hasAudio true.
    for (int i = 0; i < 5000; ++i)
        entries.push_back({QUuid::createUuid(), now.addSecs(-i), QStringLiteral("Eintrag %1").arg(i),
                           std::nullopt, std::nullopt, true});
    QByteArray bytes = HistoryStore::encode(entries);
    // What lies past them does not matter either, as long as it is JSON.
    bytes.chop(1);
    bytes += R"(,{"id":"kein-uuid","date":"gestern"},17,[1,[2]],null])";
    QDir().mkpath(directory());
    ASSERT_TRUE(writeFile(directory() + QStringLiteral("/history.json"), bytes));
    // Recordings are planted for entries 0 and 19, inside capacity, and for 20 and 4999, beyond
    // it.
    for (const std::size_t i : {std::size_t{0}, std::size_t{19}, std::size_t{20}, std::size_t{4999}})
        plantAudio(upper(entries[i].id) + QStringLiteral(".wav"));

    HistoryStore& store = open();
    ASSERT_EQ(store.entries().size(), HistoryStore::capacity);
    EXPECT_TRUE(std::equal(
        store.entries().begin(), store.entries().end(), entries.begin(),
        [](const HistoryEntry& a, const HistoryEntry& b) { return a.id == b.id && a.text == b.text; }));
    // The recordings of the entries left out are orphans now.
    EXPECT_TRUE(QFileInfo::exists(store.audioPath(entries[0].id)));
    EXPECT_TRUE(QFileInfo::exists(store.audioPath(entries[19].id)));
    EXPECT_FALSE(QFileInfo::exists(store.audioPath(entries[20].id)));
    EXPECT_FALSE(QFileInfo::exists(store.audioPath(entries[4999].id)));

    // Not JSON at all still is no history.
    EXPECT_EQ(HistoryStore::decode(bytes.left(bytes.size() - 1)), std::nullopt);
}

// Temporary files of the atomic writes that a kill left behind go at the
// next start, once older than any write takes; nothing else does.
TEST_F(HistoryStoreTest, StaleTemporaryFilesOfItsOwnGoAtStart) {
    QDir().mkpath(directory());
    // Writes a file, then sets its modification time secondsOld seconds back.
    const auto plant = [&](const QString& name, qint64 secondsOld) {
        const QString path = directory() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, "halb"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsOld),
                                     QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        qint64 secondsOld;
        bool stays;
    };
    // As the rows show, names of the form history.json. or history.defekt.json. followed by
    // exactly six letters or digits are deleted once old enough: 120 s already is, 5 s is not.
    // Other lengths, a hyphen, another separator or another base name stay.
    const std::vector<Case> cases = {
        {"history.json.a1B2c3", 600, false},
        {"history.json.ZZZZZZ", 120, false},
        {"history.defekt.json.x9y8z7", 600, false},
        {"history.json.Q1w2E3", 5, true}, // perhaps being written right now
        {"history.json.bak", 600, true},
        {"history.json.a1B2c", 600, true},
        {"history.json.a1B2c3d", 600, true},
        {"history.json.a1-2c3", 600, true},
        {"history.jsonXa1B2c3", 600, true},
        {"notes.json.a1B2c3", 600, true},
    };
    for (const Case& c : cases)
        plant(QString::fromLatin1(c.name), c.secondsOld);
    // Of our names, but a folder and a link: not what a write leaves.
    ASSERT_TRUE(QDir().mkpath(directory() + QStringLiteral("/history.json.DIRDIR")));
    ASSERT_TRUE(QFile::link(directory() + QStringLiteral("/notes.json.a1B2c3"),
                            directory() + QStringLiteral("/history.json.LINK12")));

    // Opening the store runs the clean-up.
    open();
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(directory() + QLatin1Char('/') + QLatin1String(c.name)), c.stays)
            << c.name;
    EXPECT_TRUE(QFileInfo(directory() + QStringLiteral("/history.json.DIRDIR")).isDir());
    EXPECT_TRUE(QFileInfo(directory() + QStringLiteral("/history.json.LINK12")).isSymLink());
}

TEST_F(HistoryStoreTest, FailedMoveStoresTheEntryWithoutRecording) {
    HistoryStore& store = open();
    store.add(QStringLiteral("a"), QStringLiteral("a"), std::nullopt,
              Paths::temporaryDirectory() + QStringLiteral("/gibt-es-nicht.wav"));
    // A move that failed is recorded as an explicit false, unlike the absent key of an entry that
    // never had a recording.
    EXPECT_EQ(store.entries().front().hasAudio, false);
    EXPECT_EQ(file()[0]["hasAudio"], false);

    // A plain file where the audio folder belongs.
    QDir(audioFolder()).removeRecursively();
    ASSERT_TRUE(writeFile(audioFolder(), "kein Ordner"));
    // Not kept, and not left in the temporary folder either.
    const QString audio = recording();
    // Even with the audio folder unusable, the entry is stored, the temporary recording is
    // deleted, and hasAudio is false.
    store.add(QString(), std::nullopt, QStringLiteral("Fehler"), audio);
    EXPECT_EQ(store.entries().front().hasAudio, false);
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_EQ(store.entries().size(), 2u);
}

TEST_F(HistoryStoreTest, MovesRecordingsAcrossFileSystems) {
    struct stat shm {
    }, data{};
    QDir().mkpath(directory());
    // The test needs /dev/shm on a different device from the data directory; otherwise it is
    // skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(directory()).constData(), &data) != 0 ||
        shm.st_dev == data.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    QTemporaryDir other(QStringLiteral("/dev/shm/sag-werk-test-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString audio = other.filePath(QStringLiteral("rec.wav"));
    ASSERT_TRUE(writeFile(audio, "from another disk"));

    HistoryStore& store = open();
    // A plain rename fails across file systems, so this checks that the content, the 0600 mode and
    // the removal of the source all still happen.
    store.add(QStringLiteral("a"), QStringLiteral("a"), std::nullopt, audio);
    const HistoryEntry& entry = store.entries().front();
    EXPECT_EQ(entry.hasAudio, true);
    EXPECT_EQ(readFile(store.audioPath(entry.id)), "from another disk");
    EXPECT_EQ(mode(store.audioPath(entry.id)), 0600u);
    EXPECT_FALSE(QFileInfo::exists(audio));
}

TEST_F(HistoryStoreTest, UpdateChangesOnlyTextRawAndError) {
    HistoryStore& store = open();
    store.add(QString(), std::nullopt, QStringLiteral("Zeitüberschreitung"), recording());
    const HistoryEntry before = store.entries().front();

    // update replaces text, raw and error together; id, date and hasAudio are kept, and the
    // reopened store shows the change was saved.
    store.update(before.id, QStringLiteral("Neu"), QStringLiteral("neu"), std::nullopt);
    HistoryEntry expected = before;
    expected.text = QStringLiteral("Neu");
    expected.raw = QStringLiteral("neu");
    expected.error = std::nullopt;
    EXPECT_EQ(store.entries().front(), expected);
    EXPECT_EQ(open().entries().front(), expected);

    // An unknown id writes nothing.
    QFile::remove(store_->url());
    store_->update(QUuid::createUuid(), QStringLiteral("x"), std::nullopt, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store_->url()));
    EXPECT_EQ(store_->entries().front(), expected);
}

TEST_F(HistoryStoreTest, RemoveAndClearDeleteRecordings) {
    HistoryStore& store = open();
    for (const char* text : {"a", "b", "c"})
        store.add(QString::fromLatin1(text), QString::fromLatin1(text), std::nullopt, recording());
    const std::vector<HistoryEntry> entries = store.entries();

    // Removing the middle entry deletes only its own recording.
    store.remove(entries[1].id);
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(store.audioPath(entries[1].id)));
    EXPECT_TRUE(QFileInfo::exists(store.audioPath(entries[0].id)));
    EXPECT_EQ(file().size(), 2u);

    // An unknown id changes nothing but still rewrites the file.
    QFile::remove(store.url());
    store.remove(QUuid::createUuid());
    EXPECT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(QDir(audioFolder()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(file().size(), 2u);

    // clear empties the list, deletes every recording file, and writes an empty JSON array.
    store.clear();
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(QDir(audioFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(readFile(store.url()), "[]");
}

TEST_F(HistoryStoreTest, LastTextIsTheNewestSuccessfulText) {
    HistoryStore& store = open();
    // lastText skips failed entries, entries with empty text, and entries that carry an error even
    // when they have text, so "neuer" wins over the three added after it.
    EXPECT_EQ(store.lastText(), std::nullopt);
    store.add(QString(), std::nullopt, QStringLiteral("Fehler"), std::nullopt);
    EXPECT_EQ(store.lastText(), std::nullopt);

    store.add(QStringLiteral("älter"), QStringLiteral("älter"), std::nullopt, std::nullopt);
    store.add(QStringLiteral("neuer"), QStringLiteral("neuer"), std::nullopt, std::nullopt);
    store.add(QString(), QString(), std::nullopt, std::nullopt);
    store.add(QStringLiteral("Text trotz Fehler"), std::nullopt, QStringLiteral("Fehler"), std::nullopt);
    EXPECT_EQ(store.lastText(), QStringLiteral("neuer"));
}

TEST_F(HistoryStoreTest, AudioUrlNeedsTheFlagAndTheFile) {
    // With keepAudio off, a failed dictation still keeps its recording, so its URL is the audio
    // path.
    UserDefaults::standard().set("keepAudio", false);
    HistoryStore& store = open();
    store.add(QString(), std::nullopt, QStringLiteral("Fehler"), recording());
    const HistoryEntry kept = store.entries().front();
    EXPECT_EQ(store.audioURL(kept), store.audioPath(kept.id));

    store.add(QStringLiteral("a"), QStringLiteral("a"), std::nullopt, recording());
    const HistoryEntry dropped = store.entries().front();
    // The successful entry's recording was not kept, so even a planted id-named file yields no
    // URL: audioURL needs hasAudio true as well as the file.
    plantAudio(upper(dropped.id) + QStringLiteral(".wav"));
    EXPECT_EQ(store.audioURL(dropped), std::nullopt);

    HistoryEntry failedMove = kept;
    failedMove.hasAudio = false;
    EXPECT_EQ(store.audioURL(failedMove), std::nullopt);

    QFile::remove(store.audioPath(kept.id));
    EXPECT_EQ(store.audioURL(kept), std::nullopt);
}

TEST_F(HistoryStoreTest, FirstUseDeletesRecordingsNoEntryOwns) {
    const QUuid id = QUuid::createUuid();
    // The entry has hasAudio false, yet its id-named file below still counts as owned and stays.
    const HistoryEntry entry{
        id, QDateTime::currentDateTimeUtc(), QStringLiteral("a"), std::nullopt, std::nullopt, false};
    QDir().mkpath(directory());
    ASSERT_TRUE(writeFile(directory() + QStringLiteral("/history.json"), HistoryStore::encode({entry})));
    const QString own = upper(id) + QStringLiteral(".wav");
    const QString other = upper(QUuid::createUuid()) + QStringLiteral(".wav");
    // Recordings of no entry go, also in lower case and half-written ones;
    // anything else in the folder is not the program's to delete.
    for (const QString& name : {own, id.toString(QUuid::WithoutBraces) + QStringLiteral(".wav"), other,
                                other + QStringLiteral(".a1B2c3"), QStringLiteral("notiz.txt"),
                                QStringLiteral(".versteckt"), other + QStringLiteral(".bak")})
        plantAudio(name);
    QDir().mkpath(audioFolder() + QStringLiteral("/ordner"));
    ASSERT_TRUE(writeFile(audioFolder() + QStringLiteral("/ordner/datei"), "x"));
    QStringList kept{own, QStringLiteral("notiz.txt"), QStringLiteral(".versteckt"),
                     other + QStringLiteral(".bak"), QStringLiteral("ordner")};
    const auto listing = [&] {
        QStringList names =
            QDir(audioFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    kept.sort();

    open();
    EXPECT_EQ(listing(), kept);

    // Without history.json no recording is owned.
    store_.reset();
    QFile::remove(directory() + QStringLiteral("/history.json"));
    open();
    // With no history file, the entry's own recording is now an orphan too.
    kept.removeOne(own);
    EXPECT_EQ(listing(), kept);
    EXPECT_TRUE(QFileInfo::exists(audioFolder() + QStringLiteral("/ordner/datei")));
}

// Something other than a plain folder at "audio" (placed by hand, or by an
// attacker who wants the clean-up to empty another folder) stays as it is,
// and the history keeps no recording through it.
TEST_F(HistoryStoreTest, AnAudioThatIsNoPlainFolderIsLeftAloneAndKeepsNothing) {
    QStringList logged;
    // The sink collects log lines; Reset's destructor restores the default sink even when an
    // ASSERT leaves the test early.
    SystemLog::setSink([&](const QString& line) { logged << line; });
    struct Reset {
        ~Reset() { SystemLog::setSink({}); }
    } reset;

    struct Case {
        const char* name;
        std::function<void(const QString& elsewhere)> plant;
    };
    const std::vector<Case> cases = {
        {"a link to a folder",
         [&](const QString& elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, audioFolder())); }},
        {"a link to a link to a folder",
         [&](const QString& elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere, directory() + QStringLiteral("/weiter")));
             ASSERT_TRUE(QFile::link(directory() + QStringLiteral("/weiter"), audioFolder()));
         }},
        {"a link to a file",
         [&](const QString& elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/notiz.txt"), audioFolder()));
         }},
        {"a file", [&](const QString&) { ASSERT_TRUE(writeFile(audioFolder(), "kein Ordner")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data directory and a cleared log.
        store_.reset();
        QDir(directory()).removeRecursively();
        QFile::remove(audioFolder());
        logged.clear();
        ASSERT_TRUE(QDir().mkpath(directory()));
        // The folder the link points to: files named like recordings, others, a subfolder.
        QTemporaryDir elsewhereRoot;
        const QString elsewhere = elsewhereRoot.path();
        const QUuid listed = QUuid::createUuid();
        const QString listedName = upper(listed) + QStringLiteral(".wav");
        const QString strayName = upper(QUuid::createUuid()) + QStringLiteral(".wav");
        for (const QString& name : {listedName, strayName, QStringLiteral("notiz.txt")})
            ASSERT_TRUE(writeFile(elsewhere + QLatin1Char('/') + name, "fremd"));
        ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/unterordner")));
        ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/unterordner/datei"), "fremd"));
        ASSERT_NO_FATAL_FAILURE(c.plant(elsewhere));
        const HistoryEntry entry{
            listed, QDateTime::currentDateTimeUtc(), QStringLiteral("a"), std::nullopt, std::nullopt, true};
        ASSERT_TRUE(writeFile(directory() + QStringLiteral("/history.json"), HistoryStore::encode({entry})));
        // A snapshot of the folder behind the link, compared after remove and clear.
        const QStringList before = QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        HistoryStore& store = open();
        // Opening logs exactly one line, naming the audio path it refuses.
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("sag-werk: ") + audioFolder()))
            << logged[0].toStdString();
        // The entry has hasAudio true and a matching file behind the path, yet no URL is given
        // through it.
        EXPECT_EQ(store.audioURL(store.entries().front()), std::nullopt);

        // A failed dictation's recording is not moved through it, nor left behind.
        const QString temporary = recording();
        store.add(QString(), std::nullopt, QStringLiteral("Fehler"), temporary);
        EXPECT_EQ(store.entries().front().hasAudio, false);
        EXPECT_FALSE(QFileInfo::exists(temporary));

        // Deleting entries deletes nothing behind it.
        store.remove(listed);
        store.clear();
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/unterordner/datei")));
        EXPECT_EQ(readFile(elsewhere + QLatin1Char('/') + strayName), "fremd");
    }
}

TEST_F(HistoryStoreTest, UnreadableFileIsKeptAsideAndItsRecordingsSurvive) {
    QDir().mkpath(directory());
    const QString url = directory() + QStringLiteral("/history.json");
    const QString aside = directory() + QStringLiteral("/history.defekt.json");
    const QByteArray broken =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":"gestern","text":"a"}])";
    // The date as text makes decoding fail, while the file itself stays readable.
    ASSERT_TRUE(writeFile(url, broken));
    ASSERT_TRUE(writeFile(aside, "eine ältere Kopie"));
    const QString recordingName = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.wav");
    plantAudio(recordingName);
    plantAudio(QStringLiteral("notiz.txt"));

    const QString numbered = directory() + QStringLiteral("/history.defekt-2.json");
    // history.defekt.json is already taken, so the broken file is copied to history.defekt-2.json
    // with mode 0600, and the older copy is left as it is.
    HistoryStore& store = open();
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(readFile(aside), "eine ältere Kopie");
    EXPECT_EQ(readFile(numbered), broken);
    EXPECT_EQ(mode(numbered), 0600u);
    EXPECT_TRUE(QFileInfo::exists(audioFolder() + QLatin1Char('/') + recordingName));
    EXPECT_TRUE(QFileInfo::exists(audioFolder() + QStringLiteral("/notiz.txt")));
    // history.json itself is not rewritten until the next save, and the id-named recording
    // survives because the kept copy owns it.
    EXPECT_EQ(readFile(url), broken);

    // The first add replaces history.json with one entry, and the numbered copy stays untouched.
    store.add(QStringLiteral("neu"), QStringLiteral("neu"), std::nullopt, std::nullopt);
    EXPECT_EQ(file().size(), 1u);
    EXPECT_EQ(readFile(numbered), broken);
}

// The recordings of a history that did not decode belong to its kept copy,
// at every later start too, whatever is left of the file: a slip in one
// entry, a cut-off file, or no JSON at all.
TEST_F(HistoryStoreTest, RecordingsOfAKeptBrokenHistoryOutliveLaterStarts) {
    const QUuid listed = QUuid::createUuid();
    const QString upperId = upper(listed);
    const QString lowerId = listed.toString(QUuid::WithoutBraces);
    struct Case {
        const char* name;
        QByteArray broken;
    };
    // The third case is not JSON at all and names the id only in lower case, yet the upper-case
    // recording still survives.
    const std::vector<Case> cases = {
        {"a date as text", QStringLiteral(R"([{"id":"%1","date":"gestern","text":"a","hasAudio":true}])")
                               .arg(upperId)
                               .toUtf8()},
        {"cut off", QStringLiteral(R"([{"id":"%1","date":7625000)").arg(upperId).toUtf8()},
        {"no JSON, the id in lower case", QStringLiteral("Notizen: %1 war gut\n").arg(lowerId).toUtf8()},
    };
    const QString recordingName = upperId + QStringLiteral(".wav");
    const QString strayName = upper(QUuid::createUuid()) + QStringLiteral(".wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_.reset();
        QDir(directory()).removeRecursively();
        QDir().mkpath(directory());
        ASSERT_TRUE(writeFile(directory() + QStringLiteral("/history.json"), c.broken));
        plantAudio(recordingName);
        plantAudio(strayName);

        // The start that finds it broken, and two more after dictations
        // have replaced it.
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            // The first start sets the broken file aside; the next two find a valid history.json
            // with one and then two entries, and the recording is still kept.
            HistoryStore& store = open();
            EXPECT_TRUE(QFileInfo::exists(audioFolder() + QLatin1Char('/') + recordingName));
            store.add(QStringLiteral("neu"), QStringLiteral("neu"), std::nullopt, std::nullopt);
        }
        // Later starts never overwrite the kept copy.
        EXPECT_EQ(readFile(directory() + QStringLiteral("/history.defekt.json")), c.broken);
        // Named nowhere: an orphan as before.
        EXPECT_FALSE(QFileInfo::exists(audioFolder() + QLatin1Char('/') + strayName));
        EXPECT_EQ(file().size(), 3u);
    }
}

TEST_F(HistoryStoreTest, BusyTracksIdsUnderRecognition) {
    HistoryStore& store = open();
    QSignalSpy changed(&store, &HistoryStore::busyChanged);
    const QUuid id = QUuid::createUuid();
    // Marking the same id busy twice emits one change, so true and false give a count of 2; busy
    // state is held in memory and writes no file.
    store.setBusy(id, true);
    store.setBusy(id, true);
    EXPECT_EQ(store.busy(), std::set<QUuid>{id});
    store.setBusy(id, false);
    EXPECT_TRUE(store.busy().empty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(QFileInfo::exists(store.url()));
}

} // namespace
} // namespace sagwerk
