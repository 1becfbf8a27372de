/*
 * Tests the Whisper model catalogue on disk. The checks cover when a model counts as installed,
 * which model is selected from the stored choice and the installed files, and when a catalogue
 * file is accepted or refused. Each fixture test starts and ends with the user data wiped. model()
 * looks entries up by id in the built-in catalogue, and placeFile() stands a model's file in the
 * data folder at any size.
 */
#include "engine/Models.h"
#include "stores/Paths.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace sagwerk;

namespace {

// Looks the id up in WhisperModel::all(); an id not in the catalogue throws invalid_argument
// instead of returning a reference to nothing.
const WhisperModel& model(const char* id) {
    for (const WhisperModel& m : WhisperModel::all()) {
        if (m.id == QLatin1String(id))
            return m;
    }
    throw std::invalid_argument(id);
}

// A sparse file of the given size: the catalogue sizes cost no disk.
void placeFile(const WhisperModel& m, qint64 size) {
    // The data folder must exist before the file is opened for writing, or the open fails.
    Paths::ensureDataDirectory();
    QFile file(m.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize() sets the size either way, growing or shrinking, so repeated calls move the same
    // file from one size to the next.
    ASSERT_TRUE(file.resize(size));
}

class WhisperModelTest : public ::testing::Test {
protected:
    void SetUp() override { test::wipeUserData(); }
    void TearDown() override { test::wipeUserData(); }
};

} // namespace

// Installed means the file's size equals the catalogue's bytes exactly: one byte short or one byte
// over both count as absent.
TEST_F(WhisperModelTest, IsInstalledOnlyAtTheExactSize) {
    const WhisperModel& small = model("ggml-small.bin");
    EXPECT_FALSE(small.isInstalled());
    placeFile(small, small.bytes - 1);
    EXPECT_FALSE(small.isInstalled());
    placeFile(small, small.bytes);
    EXPECT_TRUE(small.isInstalled());
    placeFile(small, small.bytes + 1);
    EXPECT_FALSE(small.isInstalled());
}

TEST_F(WhisperModelTest, SelectsTheChosenInstalledModelElseTheFirstInstalled) {
    struct Case {
        const char* chosen; // "whisperModel", or none
        std::vector<const char*> installed;
        const char* expected;
    };
    // The stored choice wins only when that model is installed; otherwise the first installed
    // model in catalogue order wins. In the fifth case, small is placed before q5_0, yet q5_0 is
    // expected. With nothing installed, large-v3-turbo is selected whatever was chosen.
    const Case cases[] = {
        {nullptr, {}, "ggml-large-v3-turbo.bin"},
        {"ggml-small.bin", {}, "ggml-large-v3-turbo.bin"},
        {"ggml-small.bin", {"ggml-large-v3-turbo.bin"}, "ggml-large-v3-turbo.bin"},
        {"ggml-small.bin", {"ggml-large-v3-turbo.bin", "ggml-small.bin"}, "ggml-small.bin"},
        {"ggml-tiny.bin", {"ggml-small.bin", "ggml-large-v3-turbo-q5_0.bin"}, "ggml-large-v3-turbo-q5_0.bin"},
        {nullptr, {"ggml-small.bin"}, "ggml-small.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The fixture wipes only around the whole test, so each case wipes again to carry no file
        // or choice into the next.
        test::wipeUserData();
        if (c.chosen)
            UserDefaults::standard().set(WhisperModel::selectedSetting.key, c.chosen);
        for (const char* id : c.installed)
            placeFile(model(id), model(id).bytes);
        EXPECT_EQ(WhisperModel::selected().id, QLatin1String(c.expected));
    }
}

TEST_F(WhisperModelTest, IgnoresAChoiceStoredWithAnotherType) {
    placeFile(model("ggml-small.bin"), model("ggml-small.bin").bytes);
    placeFile(model("ggml-large-v3-turbo.bin"), model("ggml-large-v3-turbo.bin").bytes);
    // A number stored under the setting's key is not taken as a choice, so selection falls back to
    // the first installed model, large-v3-turbo here.
    UserDefaults::standard().set(WhisperModel::selectedSetting.key, 3);
    EXPECT_EQ(WhisperModel::selected().id, QStringLiteral("ggml-large-v3-turbo.bin"));
}

// The catalogue file that the program reads in place of its own when
// SAGWERK_MODEL_CATALOGUE names it. Each id becomes a path in the data folder
// and the end of a download address, so one unfit entry refuses the file.
TEST(ModelCatalogueFileTest, TakesWellFormedEntriesAndRefusesTheFileForOneUnfitEntry) {
    // 64 lower-case hex characters, the length of a SHA-256 digest in hex.
    const std::string digest(64, 'a');
    const std::string good = R"({"id": "ggml-test.bin", "bytes": 8192, "sha256": ")" + digest + R"("})";
    // The good entry with one more field appended before its closing brace.
    const auto with = [&](const std::string& field) {
        return R"({"id": "ggml-test.bin", "bytes": 8192, "sha256": ")" + digest + R"(", )" + field + "}";
    };
    struct Case {
        const char* name;
        std::string content;
        bool taken;
    };
    const Case cases[] = {
        {"one entry", "[" + good + "]", true},
        {"two entries", "[" + good + R"(, {"id": "b.bin", "bytes": 1, "sha256": ")" + digest + R"("}])",
         true},
        {"not JSON", "[" + good, false},
        {"an object, not a list", good, false},
        {"an empty list (nothing to select)", "[]", false},
        {"an entry that is no object", "[" + good + ", 3]", false},
        {"a path as id", R"([{"id": "../config.json", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        {"a hidden file as id", R"([{"id": ".model", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        {"a query in the id", R"([{"id": "a.bin?x=1", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        // Only model files: a download must never replace one of the program's own files.
        {"the configuration as id", R"([{"id": "config.json", "bytes": 1, "sha256": ")" + digest + R"("}])",
         false},
        {"the history as id", R"([{"id": "history.json", "bytes": 1, "sha256": ")" + digest + R"("}])",
         false},
        {"the log as id", R"([{"id": "sag-werk.log", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        {"the recordings folder as id", R"([{"id": "audio", "bytes": 1, "sha256": ")" + digest + R"("}])",
         false},
        {"a partial download's name as id",
         R"([{"id": "a.bin.download", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        {"only the ending as id", R"([{"id": ".bin", "bytes": 1, "sha256": ")" + digest + R"("}])", false},
        {"the same id twice", "[" + good + "," + good + "]", false},
        {"no digest", R"([{"id": "a.bin", "bytes": 1}])", false},
        {"an upper-case digest (never equal to a computed one)",
         R"([{"id": "a.bin", "bytes": 1, "sha256": ")" + std::string(64, 'A') + R"("}])", false},
        {"a short digest", R"([{"id": "a.bin", "bytes": 1, "sha256": "abc"}])", false},
        {"no size", R"([{"id": "a.bin", "sha256": ")" + digest + R"("}])", false},
        {"size 0", R"([{"id": "a.bin", "bytes": 0, "sha256": ")" + digest + R"("}])", false},
        {"a size as text", R"([{"id": "a.bin", "bytes": "1", "sha256": ")" + digest + R"("}])", false},
        {"a title that is no text falls back to the id", "[" + with(R"("title": 5)") + "]", true},
    };
    const QString file = test::temporaryHome() + QStringLiteral("/catalogue.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray::fromStdString(c.content));
        out.close();
        // readCatalogue yields an empty optional for a refused file, so has_value() tells whether
        // the file was taken.
        EXPECT_EQ(WhisperModel::readCatalogue(file).has_value(), c.taken);
    }

    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QByteArray::fromStdString("[" + with(R"("title": "Test", "detail": "Klein.")") +
                                        R"(, {"id": "b.bin", "bytes": 1, "sha256": ")" + digest + R"("}])"));
    out.close();
    const auto models = WhisperModel::readCatalogue(file);
    ASSERT_TRUE(models);
    const QString hex = QString::fromStdString(digest);
    // An entry without title or detail gets its id as title and an empty detail.
    EXPECT_EQ(*models, (QVector<WhisperModel>{
                           {QStringLiteral("ggml-test.bin"), QStringLiteral("Test"), QStringLiteral("Klein."),
                            8192, hex},
                           {QStringLiteral("b.bin"), QStringLiteral("b.bin"), QString(), 1, hex},
                       }));

    QFile::remove(file);
    // A file that does not exist is refused like a malformed one.
    EXPECT_FALSE(WhisperModel::readCatalogue(file)) << "a missing file";
}
