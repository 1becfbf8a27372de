#include "engine/Models.h"
#include "stores/Paths.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace sagwerk;

namespace {

const WhisperModel& model(const char* id) {
    for (const WhisperModel& m : WhisperModel::all()) {
        if (m.id == QLatin1String(id))
            return m;
    }
    throw std::invalid_argument(id);
}

// A sparse file of the given size: the catalogue sizes cost no disk.
void placeFile(const WhisperModel& m, qint64 size) {
    Paths::ensureDataDirectory();
    QFile file(m.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

class WhisperModelTest : public ::testing::Test {
protected:
    void SetUp() override { test::wipeUserData(); }
    void TearDown() override { test::wipeUserData(); }
};

} // namespace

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
    UserDefaults::standard().set(WhisperModel::selectedSetting.key, 3);
    EXPECT_EQ(WhisperModel::selected().id, QStringLiteral("ggml-large-v3-turbo.bin"));
}
