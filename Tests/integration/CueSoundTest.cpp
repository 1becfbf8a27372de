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
        // It prints nothing until it has subscribed: nudge the server until
        // an event shows that it listens.
        eventually(
            [&] {
                QProcess::execute(QStringLiteral("pactl"),
                                  {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                                   QStringLiteral("100%")});
                seen_ += QString::fromUtf8(process_.readAllStandardOutput());
                return seen_.contains(QStringLiteral("on sink"));
            },
            10000, 50);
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
    // A cue long enough to look at while it sounds.
    QTemporaryDir folder;
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                 QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                 QStringLiteral("16"), folder.filePath(QStringLiteral("Lang.wav")),
                                 QStringLiteral("synth"), QStringLiteral("3"), QStringLiteral("sine"),
                                 QStringLiteral("440")}),
              0);
    CanberraSoundPlayer player(folder.path());
    ServerEvents events;

    ASSERT_TRUE(player.play(QStringLiteral("Lang"), 0.35));
    // The server's volume of the stream: 0.35 of the amplitude is -9.12 dB.
    QString inputs;
    EXPECT_TRUE(eventually(
        [&] {
            inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
            return inputs.contains(QStringLiteral("Lang.wav"));
        },
        5000, 20));
    EXPECT_TRUE(inputs.contains(QStringLiteral("-9.12 dB"))) << inputs.toStdString();
    EXPECT_TRUE(inputs.contains(QStringLiteral("application.name = \"sag-werk\""))) << inputs.toStdString();

    // Played again while it sounds: the first stream ends before the second opens.
    ASSERT_TRUE(player.play(QStringLiteral("Lang"), 0.35));
    ASSERT_TRUE(eventually([&] { return events.streams().size() >= 3; }, 5000))
        << events.streams().join(' ').toStdString();
    const QStringList all = events.streams();
    const QString first = all[0].section(QLatin1Char(' '), 1);
    EXPECT_EQ(all.mid(0, 2),
              (QStringList{QStringLiteral("new ") + first, QStringLiteral("remove ") + first}));
    EXPECT_TRUE(all[2].startsWith(QStringLiteral("new "))) << all.join(' ').toStdString();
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
