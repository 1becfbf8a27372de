// One whole recognition run against the real whisper-server with a tiny
// generated model that answers every recording with the same text.

#include "engine/Controller.h"
#include "engine/WhisperEngine.h"
#include "platform/linux/LoopbackOwner.h"
#include "stores/SystemLog.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;

// What the generated model answers, and what the run makes of it; none stands
// for nothing recognised.
struct RunCase {
    const char* name;
    QString modelText;
    std::optional<QString> text;
};

TEST(RecognitionRunTest, TheServersTextArrivesCleaned) {
    const QString server = QStringLiteral(SAGWERK_WHISPER_SERVER_BINARY);
    ASSERT_TRUE(QFileInfo(server).isExecutable()) << "whisper-server missing at " << server.toStdString();
    const RunCase cases[] = {
        // The server says " Grüß Gott, sag-werk.\n".
        {"speech", u" Grüß Gott, sag-werk."_s, u"Grüß Gott, sag-werk."_s},
        // What whisper.cpp writes for a stretch without speech that passed the loudness gate.
        {"the server's marker for no speech", u" [BLANK_AUDIO]"_s, std::nullopt},
        {"terminal controls", u" \x1b[1mfett\x1b[0m\x07 und leise"_s, u"[1mfett[0m und leise"_s},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        wipeUserData();
        QStringList logged;
        SystemLog::setSink([&logged](const QString& line) { logged << line; });

        QTemporaryDir dir;
        const QString model = dir.filePath(u"model.bin"_s);
        QProcess python;
        python.start(QStringLiteral(SAGWERK_PYTHON),
                     {QStringLiteral(SAGWERK_MODEL_GENERATOR), model, u"--text"_s, c.modelText});
        ASSERT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0)
            << python.readAllStandardError().toStdString();
        const QString wav = dir.filePath(u"diktat.wav"_s);
        {
            QFile file(wav);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(makeWav(3));
        }

        WhisperEngine::Options options;
        options.port = freePort();
        options.binary = server;
        options.model = [model] { return model; };
        options.peerOwner = std::make_shared<LoopbackOwner>();
        WhisperEngine engine(options);

        Config config;
        config.language = u"de"_s;
        config.llm.enabled = false; // no LLM runner here
        const auto outcome = Controller::recognize(wav, engine, config);
        engine.terminateServer();
        SystemLog::setSink({});

        EXPECT_TRUE(QFile::exists(wav));
        EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
        if (!c.text) {
            EXPECT_TRUE(std::holds_alternative<Controller::Outcome::Nothing>(outcome.value));
            continue;
        }
        const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
        ASSERT_NE(text, nullptr) << logged.join(u'\n').toStdString();
        EXPECT_EQ(text->text.toStdString(), c.text->toStdString());
        EXPECT_EQ(text->raw.toStdString(), c.text->toStdString());
    }
}

} // namespace
} // namespace sagwerk::test
