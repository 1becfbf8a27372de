// One whole recognition run against the real whisper-server with a tiny
// generated model that answers every recording with the same text.

#include "engine/Controller.h"
#include "engine/WhisperEngine.h"
#include "platform/linux/LoopbackOwner.h"
#include "stores/SystemLog.h"
#include "support/TestEnvironment.h"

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

// Three seconds of a 440 Hz tone, 16-bit PCM mono at 16 kHz.
QByteArray toneWav() {
    constexpr quint32 samples = 3 * 16000;
    QByteArray data;
    const auto u32 = [&](quint32 v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    data += "RIFF";
    u32(36 + samples * 2);
    data += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    data += "data";
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        u16(static_cast<quint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0))));
    return data;
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
        file.write(toneWav());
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
