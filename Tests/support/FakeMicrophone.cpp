/*
 * Drives the desktop's "fakemic" pipe source. speech() and silence() build 16 kHz mono sample
 * buffers, and play() hands them to a looping FifoFeeder that writes into the FIFO named by
 * SAGWERK_FAKEMIC_FIFO. stop() ends the feeder and then empties the FIFO. recorders() asks pactl
 * how many record streams are open, and playOnceRecording() polls it before playing. At most one
 * feeder lives at a time, because play() stops the previous one first.
 */
#include "support/FakeMicrophone.h"

#include "support/Eventually.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace sagwerk::test {

FakeMicrophone::FakeMicrophone() {
    source_.name = QStringLiteral("fakemic");
    source_.fifo = qEnvironmentVariable("SAGWERK_FAKEMIC_FIFO");
    // Throws away whatever an earlier run left in the FIFO, so the first recording starts clean.
    drain();
}

FakeMicrophone::~FakeMicrophone() {
    stop();
}

bool FakeMicrophone::available() const {
    return !source_.fifo.isEmpty() && QFileInfo(source_.fifo).exists();
}

std::vector<std::int16_t> FakeMicrophone::speech(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::vector<std::int16_t>();
    };
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("de"), QStringLiteral("-w"), wav, text});
    // A timeout and a nonzero exit code both count as failure; the error text joins Qt's process
    // error with espeak-ng's standard error.
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return fail(QStringLiteral("espeak-ng: ") + espeak.errorString() +
                    QString::fromLocal8Bit(espeak.readAllStandardError()));
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
               QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
               QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"),
               QStringLiteral("-")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return fail(QStringLiteral("sox: ") + sox.errorString() +
                    QString::fromLocal8Bit(sox.readAllStandardError()));
    const QByteArray raw = sox.readAllStandardOutput();
    // Two bytes make one sample and an odd trailing byte is dropped, so 32001 bytes give 16000
    // samples, one second.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / sizeof(std::int16_t));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(std::int16_t));
    if (samples.empty())
        return fail(QStringLiteral("sox wrote nothing"));
    return samples;
}

std::vector<std::int16_t> FakeMicrophone::silence(double seconds) {
    // The count is truncated toward zero: 0.5 s gives 8000 samples.
    return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

int FakeMicrophone::recorders() {
    const auto listed = PulseServer::pactl(
        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!listed)
        return -1;
    // pactl prints one line per record stream, and its output is trimmed, so no streams gives 0.
    return static_cast<int>(listed->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

bool FakeMicrophone::playOnceRecording(std::vector<std::int16_t> samples, int timeoutMs) {
    if (!eventually([] { return recorders() > 0; }, timeoutMs, 10))
        return false;
    return play(std::move(samples));
}

bool FakeMicrophone::play(std::vector<std::int16_t> samples) {
    // Stopping first joins the old feeder's thread, so two feeders never write into the one FIFO.
    stop();
    feeder_ = std::make_unique<FifoFeeder>(source_, std::move(samples), true);
    return feeder_->isOpen();
}

void FakeMicrophone::stop() {
    if (!feeder_)
        return;
    // The feeder's destructor joins its thread and closes its end before the drain, so nothing
    // more is written once the drain has run.
    feeder_.reset();
    drain();
}

void FakeMicrophone::drain() {
    if (source_.fifo.isEmpty())
        return;
    // A non-blocking read-only open of a FIFO succeeds even without a writer; the loop ends at the
    // first read that returns 0 or fails, as with EAGAIN once the FIFO is empty.
    const int fd = ::open(QFile::encodeName(source_.fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

} // namespace sagwerk::test
