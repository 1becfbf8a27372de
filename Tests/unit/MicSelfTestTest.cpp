/*
 * Tests the microphone self-test with a fake recorder and a fake scheduler. The self-test makes
 * one recording per named device, or one on the default input, writes result lines to the
 * diagnostic log and reports an exit status through its callback. run() advances virtual time a
 * second at a time until that status arrives, then reads the log back without its time stamps.
 * Several tests check that the stored "microphoneUID" setting is never rewritten during the run
 * and afterwards holds exactly what it held before.
 */
#include "engine/MicSelfTest.h"

#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "stores/DiagLog.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sagwerk;
using namespace sagwerk::test;

namespace {

class MicSelfTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The devices the fake platform reports; their names appear in the log lines, while
        // unknown ids are logged as the default.
        fakes.audio.devices = {{QStringLiteral("usb-mic"), QStringLiteral("USB-Mikrofon")},
                               {QStringLiteral("builtin"), QStringLiteral("Eingebautes Mikrofon")}};
        wipeUserData();
        // The recording's file lies in a temporary directory, and the tests check that the
        // self-test removes it.
        recorder.urlValue = directory.filePath(QStringLiteral("diktat-TEST.wav"));
        // Logged with four decimals, so 0.01234 shows as "0.0123".
        recorder.peakValue = 0.01234f;
        recorder.buffersValue = 150;
    }

    // What a test logged lands in its own log, not in the next test's.
    void TearDown() override { DiagLog::flush(); }

    // Runs the whole test in virtual time; returns the log's lines without time stamps.
    QStringList run(const QStringList& arguments) {
        const auto devices = MicSelfTest::deviceArguments(arguments);
        EXPECT_TRUE(devices.has_value());
        MicSelfTest test(recorder, fakes.scheduler, [this](int status) { exitStatus = status; });
        test.run(devices.value_or(QStringList()), true);
        // At most 60 virtual seconds; the loop stops as soon as the callback has set exitStatus.
        for (int second = 0; second < 60 && !exitStatus; ++second) {
            if (recorder.stops < recorder.starts) // a recording is running: it has its file
                QFile(recorder.urlValue).open(QIODevice::WriteOnly);
            fakes.scheduler.advance(1.0);
        }
        // Flushed before reading, so buffered lines are in the file.
        DiagLog::flush();
        QFile log(DiagLog::url());
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString& line :
             QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.section(QLatin1Char(' '), 2); // drop date and time
        return lines;
    }

    FakePlatform& fakes = FakePlatform::install();
    FakeRecorder recorder;
    QTemporaryDir directory;
    // Empty until the callback runs; run() loops on it.
    std::optional<int> exitStatus;
};

} // namespace

TEST_F(MicSelfTestTest, WithoutDevicesTestsOnlyTheDefaultInput) {
    const QStringList lines = run({QStringLiteral("sag-werk"), QStringLiteral("--mic-test")});
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Selbsttest Start, Mikrofonrecht: true"),
                         QStringLiteral("Selbsttest: Systemstandard"),
                         QStringLiteral("Selbsttest Ergebnis: 150 Blöcke, Spitzenpegel 0.0123"),
                         QStringLiteral("Selbsttest Ende"),
                     }));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(QFile::exists(recorder.urlValue));
}

TEST_F(MicSelfTestTest, NamedDevicesComeFirstAndUnknownOnesAreTheDefault) {
    UserDefaults::standard().set("microphoneUID", "builtin");
    const QStringList lines =
        run({QStringLiteral("sag-werk"), QStringLiteral("-v"), QStringLiteral("--mic-test"),
             QStringLiteral("usb-mic"), QStringLiteral("gone")});
    const QStringList named = lines.filter(QStringLiteral("Selbsttest: "));
    EXPECT_EQ(named, (QStringList{QStringLiteral("Selbsttest: USB-Mikrofon"),
                                  QStringLiteral("Selbsttest: Systemstandard"),
                                  QStringLiteral("Selbsttest: Systemstandard")}));
    EXPECT_EQ(recorder.starts, 3);
    // Each recording on the device under test, the last on the default input.
    EXPECT_EQ(recorder.startedWith, (std::vector<std::optional<QString>>{QStringLiteral("usb-mic"),
                                                                         QStringLiteral("gone"), QString()}));
    // The in-memory override is cleared once the test ends.
    EXPECT_EQ(recorder.microphoneOverride, std::nullopt);
    // The choice the user had is back.
    EXPECT_EQ(UserDefaults::standard().get<QString>("microphoneUID"), QStringLiteral("builtin"));
}

// A test cut short by a signal or a kill runs no code: the user's choice must
// never have been replaced in the first place.
TEST_F(MicSelfTestTest, TheUsersChoiceIsNeverReplacedMeanwhile) {
    UserDefaults::standard().set("microphoneUID", "builtin");
    QFile file(UserDefaults::standard().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    MicSelfTest test(recorder, fakes.scheduler, [this](int status) { exitStatus = status; });
    // The scheduler is not advanced, so the first recording is still running and this looks at the
    // state in the middle of the test.
    test.run({QStringLiteral("usb-mic")}, true);
    ASSERT_EQ(recorder.starts, 1);
    // The device under test reaches the recorder as an override, not through the stored setting.
    EXPECT_EQ(recorder.microphoneOverride, QStringLiteral("usb-mic"));
    // Written the way another process (the next start) reads it.
    EXPECT_EQ(UserDefaults(UserDefaults::standard().path()).get<QString>("microphoneUID"),
              QStringLiteral("builtin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Whatever the key held, also a value the program would not use, is what it
// holds afterwards.
TEST_F(MicSelfTestTest, TheStoredChoiceComesBackExactly) {
    // Values of several JSON types; each must come back equal and of the same type, null included.
    const nlohmann::json values[] = {"", "builtin", 42, false, nlohmann::json::array({"usb-mic"}), nullptr};
    for (const nlohmann::json& value : values) {
        SCOPED_TRACE(value.dump());
        UserDefaults::standard().set("microphoneUID", value);
        // Reset so run()'s loop runs again for this value.
        exitStatus.reset();
        // Without a program name the switch is the first argument, and deviceArguments still finds
        // it.
        run({QStringLiteral("--mic-test"), QStringLiteral("usb-mic")});
        const auto after = UserDefaults::standard().object("microphoneUID");
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, value);
        EXPECT_EQ(after->type(), value.type());
    }
}

TEST_F(MicSelfTestTest, AStartFailureIsLoggedAndTheTestGoesOn) {
    recorder.peakValue = 0;
    recorder.buffersValue = 0;
    MicSelfTest test(recorder, fakes.scheduler, [this](int status) { exitStatus = status; });
    test.run({}, false);
    // The log line shows the error's code, "noInput", not its message.
    recorder.completeStart(
        EngineError{QStringLiteral("noInput"), QStringLiteral("Kein Mikrofon verfügbar.")});
    // 3.5 virtual seconds are enough for the single default recording to end; the status stays 0
    // despite the failed start.
    fakes.scheduler.advance(3.5);
    DiagLog::flush();
    QFile log(DiagLog::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Selbsttest Start, Mikrofonrecht: false")));
    EXPECT_TRUE(text.contains(QStringLiteral("Selbsttest Fehler: noInput")));
    EXPECT_TRUE(text.contains(QStringLiteral("Selbsttest Ergebnis: 0 Blöcke, Spitzenpegel 0.0000")));
    EXPECT_EQ(exitStatus, 0);
    // Absent before, absent after.
    EXPECT_FALSE(UserDefaults::standard().object("microphoneUID").has_value());
}

TEST(MicSelfTestArguments, TheSwitchIsFoundAnywhere) {
    // Without the switch the result is nullopt, unlike an empty device list.
    EXPECT_FALSE(MicSelfTest::deviceArguments({QStringLiteral("sag-werk")}).has_value());
    EXPECT_EQ(MicSelfTest::deviceArguments(
                  {QStringLiteral("a"), QStringLiteral("--mic-test"), QStringLiteral("x")}),
              QStringList{QStringLiteral("x")});
}
