#include "stores/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace sagwerk {
namespace {

class UserDefaultsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString path() const { return root_.filePath(QStringLiteral("defaults.json")); }

    void write(const std::string& text) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    QByteArray read() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root_;
};

TEST_F(UserDefaultsFile, KeepsTheTypesOfAReadableFile) {
    write(R"({"soundsEnabled": false, "dongleDock": "links", "setupStep": 3, "dongleCenter": [{"x": 1.5}]})");
    const UserDefaults defaults(path());
    EXPECT_EQ(defaults.get<bool>("soundsEnabled"), false);
    EXPECT_EQ(defaults.get<QString>("dongleDock"), QStringLiteral("links"));
    EXPECT_EQ(defaults.get<std::int64_t>("setupStep"), 3);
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
        const auto depth = static_cast<std::size_t>(c.depth);
        write(R"({"soundsEnabled": false, "hintsSeen": )" + std::string(depth, '[') +
              std::string(depth, ']') + "}");
        UserDefaults defaults(path());
        EXPECT_EQ(defaults.get<bool>("soundsEnabled").has_value(), c.readable);
        EXPECT_EQ(defaults.object("hintsSeen").has_value(), c.readable);

        defaults.set("setupStep", 1);
        const QByteArray written = read();
        EXPECT_LT(written.size(), 200 + c.depth * 40);
        EXPECT_EQ(UserDefaults(path()).get<std::int64_t>("setupStep"), 1);
    }
}

TEST_F(UserDefaultsFile, AnythingButAnObjectIsUnreadable) {
    for (const char* text : {"", "[]", "null", "\"x\"", "{\"a\": 1e999}", "{\"a\": "}) {
        SCOPED_TRACE(text);
        write(text);
        const UserDefaults defaults(path());
        EXPECT_FALSE(defaults.object("a"));
    }
}

} // namespace
} // namespace sagwerk
