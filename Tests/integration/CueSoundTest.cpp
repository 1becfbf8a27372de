// The cue sounds on the headless desktop's sound server: each cue is one
// playback stream at the fixed volume, and a cue played again while it still
// sounds stops and starts anew instead of overlapping.

#include "platform/linux/CanberraSoundPlayer.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace sagwerk::test {
namespace {

const QString cues = QStringLiteral(SAGWERK_CUE_FOLDER);

// `pactl subscribe` from the moment it is made.
class ServerEvents final {
public:
    ServerEvents() {
        process_.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        process_.waitForStarted(5000);
        QTest::qWait(300); // it prints nothing until it has subscribed
    }
    ~ServerEvents() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    ServerEvents(const ServerEvents&) = delete;
    ServerEvents& operator=(const ServerEvents&) = delete;

    // "new 12", "remove 12", ... for playback streams, in order.
    QStringList streams() {
        seen_ += QString::fromUtf8(process_.readAllStandardOutput());
        static const QRegularExpression event(QStringLiteral("'(new|remove)' on sink-input #(\\d+)"));
        QStringList out;
        for (auto it = event.globalMatch(seen_); it.hasNext();) {
            const auto match = it.next();
            out << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
        return out;
    }

private:
    QProcess process_;
    QString seen_;
};

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class CueSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        for (const char* name : {"Tink", "Pop", "Bottle"})
            ASSERT_TRUE(
                QFileInfo::exists(cues + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".wav")))
                << name;
    }
};

TEST_F(CueSoundTest, PlaysAtTheFixedVolumeAndRestartsInsteadOfOverlapping) {
    CanberraSoundPlayer player(cues);
    ServerEvents events;

    ASSERT_TRUE(player.play(QStringLiteral("Bottle"), 0.35));
    // The server's volume of the stream: 0.35 of the amplitude is -9.12 dB.
    QString inputs;
    EXPECT_TRUE(eventually(
        [&] {
            inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
            return inputs.contains(QStringLiteral("Bottle.wav"));
        },
        5000, 5));
    EXPECT_TRUE(inputs.contains(QStringLiteral("-9.12 dB"))) << inputs.toStdString();
    EXPECT_TRUE(inputs.contains(QStringLiteral("application.name = \"sag-werk\""))) << inputs.toStdString();
    EXPECT_TRUE(eventually([&] { return events.streams().size() == 2; }, 5000));

    // Two start cues in quick succession: the first stream ends before the
    // second opens.
    ASSERT_TRUE(player.play(QStringLiteral("Tink"), 0.35));
    QTest::qWait(40);
    ASSERT_TRUE(player.play(QStringLiteral("Tink"), 0.35));
    ASSERT_TRUE(eventually([&] { return events.streams().size() == 6; }, 5000))
        << events.streams().join(' ').toStdString();
    const QStringList all = events.streams();
    const QString first = all[2].section(QLatin1Char(' '), 1);
    EXPECT_EQ(all.mid(2), (QStringList{QStringLiteral("new ") + first, QStringLiteral("remove ") + first,
                                       all[4], all[5]}));
    EXPECT_TRUE(all[4].startsWith(QStringLiteral("new ")));
}

TEST_F(CueSoundTest, AMissingFileOrServerIsSilentAndNeverBlocks) {
    QTemporaryDir empty;
    CanberraSoundPlayer nothing(empty.path());
    EXPECT_FALSE(nothing.play(QStringLiteral("Tink"), 0.35));

    // No sound server: the call returns at once all the same.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    {
        CanberraSoundPlayer player(cues);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(player.play(QStringLiteral("Pop"), 0.35));
        EXPECT_LT(timer.elapsed(), 100);
    }
    qputenv("PULSE_SERVER", server);
}

} // namespace
} // namespace sagwerk::test
