// The background read of another program's clipboard over an X connection of
// its own: large content in INCR parts, a hung owner, the bounds in time and
// size, and the targets it keeps under the names Qt serves them by.

#include "platform/TaskGroup.h"
#include "platform/linux/X11SelectionRead.h"
#include "support/ClipboardOwner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sagwerk::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bounds = X11SelectionRead::Bounds;

// Each test starts its reads on the fixture's own task group, and the reads talk to clipboard
// owners over the display the environment provides.
class ClipboardReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without DISPLAY there is no X server to read from, so the test stops here instead of
        // failing somewhere deeper.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
    }

    // Reads the clipboard to its end, however long the bounds let it take.
    ClipboardRead readAll(Bounds bounds = {}) {
        // The deadline here only catches a read that never ends; the bounds passed in decide when
        // the read itself gives up. take() then hands over whatever was gathered.
        const auto read = X11SelectionRead::start(tasks_, "CLIPBOARD", bounds);
        EXPECT_TRUE(read->waitUntil(Clock::now() + std::chrono::seconds(30))) << "the read never ended";
        return read->take();
    }

    TaskGroup tasks_{"clipboard-read-test"};
};

TEST_F(ClipboardReadTest, HundredMegabytesComeInPartsAndIntact) {
    // A hundred million bytes is far more than one property transfer carries, so the owner must
    // send it in INCR parts.
    const QByteArray image = ClipboardOwner::noise(100'000'000);
    ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("image/bmp"), image);
    ASSERT_TRUE(owner.serving());

    const Clock::time_point started = Clock::now();
    const ClipboardRead read = readAll();
    // The time taken is recorded in the test report as readMs, so slow runs can be compared
    // without failing the test.
    RecordProperty(
        "readMs", static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
    // On failure the missing targets are printed, since they name what the read could not get.
    ASSERT_EQ(read.content.size(), 1u) << read.missing.join(' ').toStdString();
    EXPECT_EQ(read.content[0].first, QStringLiteral("image/bmp"));
    EXPECT_EQ(read.content[0].second.size(), image.size());
    // Comparing digests checks every byte without printing a hundred megabytes when they differ.
    EXPECT_EQ(ClipboardOwner::digest(read.content[0].second), ClipboardOwner::digest(image));
    EXPECT_TRUE(read.missing.isEmpty());
    EXPECT_EQ(read.gap, ClipboardRead::Gap::none);
}

// A stopped owner keeps the clipboard and answers nothing: the read gives up
// after the silence bound and says why; taking it earlier ends it at once.
TEST_F(ClipboardReadTest, AHungOwnerEndsTheReadAfterTheSilenceBound) {
    ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("text/plain"), "Gehalten");
    ASSERT_TRUE(owner.serving());
    owner.hang();

    const Clock::time_point started = Clock::now();
    // With a 0.3 s silence bound and a 10 s total bound, ending in under 3 s shows that silence,
    // not total time, ended the read. TARGETS is missing because the owner never sent its target
    // list.
    const ClipboardRead silent = readAll({.silence = 0.3, .total = 10.0});
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(silent.content.empty());
    EXPECT_EQ(silent.missing, QStringList{QStringLiteral("TARGETS")});
    EXPECT_EQ(silent.gap, ClipboardRead::Gap::ownerSilent);
    EXPECT_GE(silent.silentFor, 0.3);

    // Default bounds: after 200 ms the read is still waiting, and take() must cut it short within
    // 100 ms. That yields outOfTime, with silentFor counting the wait already spent.
    const auto read = X11SelectionRead::start(tasks_, "CLIPBOARD", {});
    EXPECT_FALSE(read->waitUntil(Clock::now() + std::chrono::milliseconds(200)));
    const Clock::time_point taking = Clock::now();
    const ClipboardRead cut = read->take();
    EXPECT_LT(Clock::now() - taking, std::chrono::milliseconds(100));
    EXPECT_EQ(cut.missing, QStringList{QStringLiteral("TARGETS")});
    EXPECT_EQ(cut.gap, ClipboardRead::Gap::outOfTime);
    EXPECT_GT(cut.silentFor, 0.1);
    // Once taken, the read counts as ended, so a deadline of now already succeeds.
    EXPECT_TRUE(read->waitUntil(Clock::now()));
}

// Content beyond the size bound is left out and said so; the owner has been
// answered to its end and serves the next read all the same.
TEST_F(ClipboardReadTest, ContentBeyondTheSizeBoundIsLeftOutAndTheOwnerStaysWell) {
    const QByteArray image = ClipboardOwner::noise(8'000'000);
    ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("image/bmp"), image);
    ASSERT_TRUE(owner.serving());

    // The 8 MB image is over the 1 MB bound, so the image is listed as missing and no content is
    // kept.
    const ClipboardRead bounded = readAll({.bytes = 1'000'000});
    EXPECT_TRUE(bounded.content.empty());
    EXPECT_EQ(bounded.missing, QStringList{QStringLiteral("image/bmp")});
    EXPECT_EQ(bounded.gap, ClipboardRead::Gap::tooLarge);

    // A second read with default bounds gets the whole image, which shows the bounded read left
    // the owner able to serve.
    const ClipboardRead whole = readAll();
    ASSERT_EQ(whole.content.size(), 1u);
    EXPECT_EQ(ClipboardOwner::digest(whole.content[0].second), ClipboardOwner::digest(image));
}

TEST_F(ClipboardReadTest, AnUnownedClipboardIsReadAsEmpty) {
    {
        // It ends once another program owns the clipboard; then nobody does.
        ClipboardOwner owner(QStringLiteral("clipboard"), QStringLiteral("text/plain"), "kurz");
    }
    // The clipboard is unowned once xclip fails to read its TARGETS. The check is retried for up
    // to 5 s, and each xclip run may take up to 5 s.
    ASSERT_TRUE(eventually(
        [] {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                         QStringLiteral("-t"), QStringLiteral("TARGETS")});
            return xclip.waitForFinished(5000) && xclip.exitCode() != 0;
        },
        5000));
    const ClipboardRead read = readAll();
    EXPECT_TRUE(read.content.empty());
    // Nobody owning the clipboard is not a gap: nothing is missing and the gap stays none.
    EXPECT_TRUE(read.missing.isEmpty());
    EXPECT_EQ(read.gap, ClipboardRead::Gap::none);
}

TEST(ClipboardReadPlanTest, KeepsDataTargetsUnderTheNamesQtServesThemBy) {
    using Conversion = X11SelectionRead::Conversion;
    struct Row {
        const char* name;
        QList<QByteArray> targets;
        std::vector<std::tuple<QString, QByteArray, Conversion>> steps;
    };
    // In each step, the first value is the name Qt serves, the second the target requested from
    // the owner, and the third the conversion applied. Targets that are protocol requests,
    // actions, server resources, Qt's own image target or an empty name produce no step.
    const std::vector<Row> rows{
        {"GTK text: one text/plain from UTF8_STRING, at the first text target's place",
         {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "text/plain;charset=utf-8", "TEXT", "STRING",
          "UTF8_STRING", "text/plain", "COMPOUND_TEXT"},
         {{"text/plain;charset=utf-8", "text/plain;charset=utf-8", Conversion::none},
          {"text/plain", "UTF8_STRING", Conversion::none},
          {"COMPOUND_TEXT", "COMPOUND_TEXT", Conversion::none}}},
        {"Latin-1 text only", {"STRING", "TEXT"}, {{"text/plain", "TEXT", Conversion::latin1}}},
        {"Mozilla's URL list only",
         {"text/x-moz-url"},
         {{"text/uri-list", "text/x-moz-url", Conversion::mozUrl}}},
        {"a URL list beside Mozilla's",
         {"text/x-moz-url", "text/uri-list", "image/png"},
         {{"text/uri-list", "text/uri-list", Conversion::none},
          {"image/png", "image/png", Conversion::none}}},
        {"actions and server resources are not data",
         {"DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "PIXMAP", "BITMAP", "DRAWABLE", "WINDOW",
          "COLORMAP", "application/x-qt-image", "image/bmp", "", "x-kde-passwordManagerHint"},
         {{"image/bmp", "image/bmp", Conversion::none},
          {"x-kde-passwordManagerHint", "x-kde-passwordManagerHint", Conversion::none}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::tuple<QString, QByteArray, Conversion>> steps;
        // The plan's steps are reduced to tuples so that a whole row compares at once.
        for (const auto& step : X11SelectionRead::plan(row.targets))
            steps.emplace_back(step.type, step.target, step.conversion);
        EXPECT_EQ(steps, row.steps);
    }

    // The literal is split because a hex escape runs on through following hex digits: "\xdfe"
    // would be read as one escape.
    EXPECT_EQ(X11SelectionRead::convert("Gr\xfc\xdf"
                                        "e",
                                        Conversion::latin1),
              QStringLiteral("Grüße").toUtf8());
    const QString mozilla = QStringLiteral("https://example.org/bild.png\nEin Bild");
    // The moz-url content is handed over as the raw UTF-16 bytes of a URL, a newline and a title;
    // the conversion must keep only the URL line, as UTF-8.
    EXPECT_EQ(X11SelectionRead::convert(
                  QByteArray(reinterpret_cast<const char*>(mozilla.utf16()), mozilla.size() * 2),
                  Conversion::mozUrl),
              QByteArray("https://example.org/bild.png"));
}

// Owners offer one image under several names; the same bytes are kept once.
TEST(ClipboardReadPlanTest, EqualBytesShareOneCopy) {
    const QByteArray image = ClipboardOwner::noise(1 << 20);
    const ClipboardSnapshot kept{{QStringLiteral("text/html"), QByteArray("<img>")},
                                 {QStringLiteral("image/bmp"), image}};
    // detach() gives equal bytes in a buffer of their own, so comparing data pointers shows
    // whether shareEqual returned the kept copy.
    QByteArray same = image;
    same.detach();
    EXPECT_EQ(X11SelectionRead::shareEqual(kept, same).constData(), image.constData());
    QByteArray other = same;
    // Flipping one bit makes the bytes differ, so the new buffer is returned as it is.
    other[100] = static_cast<char>(other[100] ^ 1);
    EXPECT_EQ(X11SelectionRead::shareEqual(kept, other).constData(), other.constData());
    // A prefix one byte short is not equal either, even though its bytes match as far as they go.
    QByteArray shorter = image.left(image.size() - 1);
    EXPECT_EQ(X11SelectionRead::shareEqual(kept, shorter).constData(), shorter.constData());
}

} // namespace
} // namespace sagwerk::test
