/*
 * Tests each device named by ID and then the system's default input, one after another, and writes
 * each result to the diagnostic log. run stores the list and starts the chain. Each step hands the
 * device to the recorder, records for three seconds, logs the block count and peak level, deletes
 * the recording and then starts the next step. After the last device the override is lifted and
 * exit_(0) is called half a second later. The scheduled callbacks capture this, so the object must
 * outlive the whole chain.
 */
#include "engine/MicSelfTest.h"

#include "engine/AudioDevices.h"
#include "engine/AudioRecorder.h"
#include "stores/DiagLog.h"
#include "stores/Scheduler.h"

#include <QFile>

namespace sagwerk {

MicSelfTest::MicSelfTest(AudioRecorder& recorder, Scheduler& scheduler, std::function<void(int)> exit)
    : recorder_(recorder)
    , scheduler_(scheduler)
    , exit_(std::move(exit)) {}

std::optional<QStringList> MicSelfTest::deviceArguments(const QStringList& arguments) {
    // indexOf gives -1 when the switch is absent; only its first occurrence counts.
    const qsizetype at = arguments.indexOf(QStringLiteral("--mic-test"));
    if (at < 0)
        return std::nullopt;
    // Everything after the switch: {"app","--mic-test","a","b"} gives {"a","b"}. A switch given
    // last gives an empty list rather than none, so only the default input is tested.
    return arguments.mid(at + 1);
}

void MicSelfTest::run(const QStringList& deviceIDs, bool microphoneAuthorized) {
    devices_ = deviceIDs;
    // The system's default input.
    devices_.append(QString());
    DiagLog::write(QStringLiteral("Selbsttest Start, Mikrofonrecht: ") +
                   (microphoneAuthorized ? QStringLiteral("true") : QStringLiteral("false")));
    step(0);
}

void MicSelfTest::step(std::size_t index) {
    if (index >= static_cast<std::size_t>(devices_.size())) {
        // nullopt lifts the override before the process ends.
        recorder_.overrideMicrophone(std::nullopt);
        DiagLog::write(QStringLiteral("Selbsttest Ende"));
        scheduler_.after(0.5, [this] { exit_(0); });
        return;
    }
    const QString& uid = devices_[static_cast<qsizetype>(index)];
    recorder_.overrideMicrophone(uid);
    QString name = QStringLiteral("Systemstandard");
    // A UID not found among the inputs keeps the default label in the log.
    if (!uid.isEmpty())
        for (const AudioDevices::Device& device : AudioDevices::inputs())
            if (device.uid == uid) {
                name = device.name;
                break;
            }
    DiagLog::write(QStringLiteral("Selbsttest: ") + name);
    // A failed start is only logged; the timer below still stops, logs and moves on.
    recorder_.start([](std::optional<EngineError> error) {
        if (error)
            DiagLog::write(QStringLiteral("Selbsttest Fehler: ") + error->printed);
    });
    // index is captured by value; step returns at once, and the next device starts from within
    // this callback.
    scheduler_.after(3.0, [this, index] {
        recorder_.stop();
        DiagLog::write(QString::asprintf("Selbsttest Ergebnis: %d Blöcke, Spitzenpegel %.4f",
                                         recorder_.buffers(), static_cast<double>(recorder_.peak())));
        // Each recording is deleted once its numbers are logged.
        QFile::remove(recorder_.url());
        step(index + 1);
    });
}

} // namespace sagwerk
