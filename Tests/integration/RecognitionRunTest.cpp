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
#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;

TEST(RecognitionRunTest, TheServersTextArrivesCleaned) {
    const QString server = QStringLiteral(SAGWERK_WHISPER_SERVER_BINARY);
    ASSERT_TRUE(QFileInfo(server).isExecutable()) << "whisper-server missing at " << server.toStdString();
    wipeUserData();
    QStringList logged;
    SystemLog::setSink([&logged](const QString& line) { logged << line; });

    QTemporaryDir dir;
    const QString model = dir.filePath(u"model.bin"_s);
    QProcess python;
    python.start(QStringLiteral(SAGWERK_PYTHON),
                 {QStringLiteral(SAGWERK_MODEL_GENERATOR), model, u"--text"_s, u" Grüß Gott, sag-werk."_s});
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

    const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
    ASSERT_NE(text, nullptr) << logged.join(u'\n').toStdString();
    // The server says " Grüß Gott, sag-werk.\n".
    EXPECT_EQ(text->text, u"Grüß Gott, sag-werk."_s);
    EXPECT_EQ(text->raw, u"Grüß Gott, sag-werk."_s);
    EXPECT_TRUE(QFile::exists(wav));
    EXPECT_TRUE(logged.isEmpty());
}

} // namespace
} // namespace sagwerk::test
