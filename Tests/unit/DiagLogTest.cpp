/*
 * Tests DiagLog, where each write appends one line to sag-werk.log in the config directory: a
 * local time stamp, a space, the text and a newline. The first line creates the folder and a file
 * with mode 0600. A file already larger than 512000 bytes is started over, and lines written from
 * several threads stay whole and in order per thread. The fixture flushes before wiping user data,
 * and read flushes again before reading the file back.
 */
#include "stores/DiagLog.h"

#include "stores/Config.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace sagwerk {
namespace {

const QString stampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
// The stamp format has 17 digits (4 + 2 × 5 + 3) and 6 separators (two dashes, a space, two colons
// and a dot), so 23 characters.
constexpr qsizetype stampLength = 23;

class DiagLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Flushes first so buffered lines from an earlier test are not written into the folder
        // after the wipe.
        DiagLog::flush();
        test::wipeUserData();
    }

    static QByteArray read() {
        DiagLog::flush();
        QFile file(DiagLog::url());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces the log with size bytes of 'x' and no newline, standing in for an existing log of
    // that size.
    static void fill(qsizetype size) {
        QDir().mkpath(Config::directory());
        QFile file(DiagLog::url());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'x'));
    }
    // The text after the time stamp.
    static QByteArray withoutStamp(const QByteArray& line) { return line.mid(stampLength + 1); }
};

TEST_F(DiagLogTest, FirstLineCreatesTheFolderAndAPrivateFile) {
    ASSERT_FALSE(QFileInfo::exists(Config::directory()));
    const QDateTime before = QDateTime::currentDateTime();
    DiagLog::write(QStringLiteral("Mikrofon geöffnet"));
    const QByteArray text = read();
    const QDateTime after = QDateTime::currentDateTime();

    EXPECT_EQ(DiagLog::url(), Config::directory() + QStringLiteral("/sag-werk.log"));
    EXPECT_EQ(withoutStamp(text), QByteArray("Mikrofon geöffnet\n"));
    EXPECT_EQ(text.at(stampLength), ' ');

    const QString stamp = QString::fromUtf8(text.left(stampLength));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(stamp)
                    .hasMatch())
        << stamp.toStdString();
    // Local time, taken at the call.
    const QDateTime stamped = QDateTime::fromString(stamp, stampFormat);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);

    struct stat attributes {};
    ASSERT_EQ(::stat(QFile::encodeName(DiagLog::url()).constData(), &attributes), 0);
    EXPECT_EQ(attributes.st_mode & 0777, 0600u);
}

TEST_F(DiagLogTest, AppendsUntilTheFileHasGrownPastTheLimit) {
    struct Case {
        qsizetype existing;
        bool keepsOld;
    };
    // At up to 512000 bytes the new line is appended. At 512001 or more the file is started over
    // and holds only the new line.
    for (const Case c :
         {Case{0, true}, Case{511999, true}, Case{512000, true}, Case{512001, false}, Case{700000, false}}) {
        SCOPED_TRACE(c.existing);
        fill(c.existing);
        DiagLog::write(QStringLiteral("neu"));
        const QByteArray text = read();
        const qsizetype kept = c.keepsOld ? c.existing : 0;
        EXPECT_EQ(text.left(kept), QByteArray(kept, 'x'));
        // The new line is the stamp (23), a space, "neu" (3) and a newline, so its length is
        // stampLength + 5 = 28 bytes after the kept bytes.
        EXPECT_EQ(text.size(), kept + stampLength + 5);
        EXPECT_EQ(withoutStamp(text.mid(kept)), QByteArray("neu\n"));
    }
}

TEST_F(DiagLogTest, WritesTheTextAsIs) {
    DiagLog::write(QStringLiteral("erste Zeile\nzweite Zeile"));
    DiagLog::write(QString());
    // An embedded newline is written as is, so the second part carries no stamp. The empty text
    // still gets a stamp, a space and a newline, and the final newline leaves an empty last piece:
    // four pieces in all.
    const QList<QByteArray> lines = read().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(withoutStamp(lines[0]), QByteArray("erste Zeile"));
    EXPECT_EQ(lines[1], QByteArray("zweite Zeile"));
    EXPECT_EQ(withoutStamp(lines[2]), QByteArray());
    EXPECT_EQ(lines[3], QByteArray());
}

TEST_F(DiagLogTest, LinesFromSeveralThreadsStayWholeAndInOrder) {
    constexpr int threads = 6;
    constexpr int perThread = 200;
    {
        // jthreads join when this block ends, so every write has finished before read.
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    DiagLog::write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
    }
    const QList<QByteArray> lines = read().split('\n');
    // One piece per line, plus the empty piece after the last newline.
    ASSERT_EQ(lines.size(), threads * perThread + 1);
    std::vector<int> next(threads, 0);
    const QRegularExpression pattern(QStringLiteral("^thread (\\d) line (\\d+)$"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = pattern.match(QString::fromUtf8(withoutStamp(lines[i])));
        ASSERT_TRUE(match.hasMatch()) << lines[i].constData();
        const int t = match.captured(1).toInt();
        // Threads may interleave, but each thread's line numbers must appear in order starting at
        // 0.
        EXPECT_EQ(match.captured(2).toInt(), next[t]++) << "thread " << t;
    }
}

} // namespace
} // namespace sagwerk
