#include "engine/MicSelfTest.h"

#include "engine/AudioDevices.h"
#include "engine/AudioRecorder.h"
#include "stores/DiagLog.h"
#include "stores/Scheduler.h"
#include "stores/UserDefaults.h"

#include <QFile>

namespace sagwerk {

namespace {

// Stores the value as it is, whatever its type; none removes the key.
void storeMicrophone(const std::optional<nlohmann::json>& value) {
    if (value)
        UserDefaults::standard().set(AudioDevices::microphoneKey, *value);
    else
        UserDefaults::standard().remove(AudioDevices::microphoneKey);
}

} // namespace

MicSelfTest::MicSelfTest(AudioRecorder& recorder, Scheduler& scheduler, std::function<void(int)> exit)
    : recorder_(recorder)
    , scheduler_(scheduler)
    , exit_(std::move(exit)) {}

std::optional<QStringList> MicSelfTest::deviceArguments(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--mic-test"));
    if (at < 0)
        return std::nullopt;
    return arguments.mid(at + 1);
}

void MicSelfTest::run(const QStringList& deviceIDs, bool microphoneAuthorized) {
    // Restored exactly at the end: an empty string or a value of another
    // type is not the same as no value.
    saved_ = UserDefaults::standard().object(AudioDevices::microphoneKey);
    devices_.clear();
    for (const QString& id : deviceIDs)
        devices_.emplace_back(id.toStdString());
    // The system's default input.
    devices_.emplace_back(std::nullopt);
    DiagLog::write(QStringLiteral("Selbsttest Start, Mikrofonrecht: ") +
                   (microphoneAuthorized ? QStringLiteral("true") : QStringLiteral("false")));
    step(0);
}

void MicSelfTest::step(std::size_t index) {
    if (index >= devices_.size()) {
        storeMicrophone(saved_);
        DiagLog::write(QStringLiteral("Selbsttest Ende"));
        scheduler_.after(0.5, [this] { exit_(0); });
        return;
    }
    storeMicrophone(devices_[index]);
    const auto device = AudioDevices::selected();
    DiagLog::write(QStringLiteral("Selbsttest: ") +
                   (device ? device->name : QStringLiteral("Systemstandard")));
    recorder_.start([](std::optional<EngineError> error) {
        if (error)
            DiagLog::write(QStringLiteral("Selbsttest Fehler: ") + error->printed);
    });
    scheduler_.after(3.0, [this, index] {
        recorder_.stop();
        DiagLog::write(QString::asprintf("Selbsttest Ergebnis: %d Blöcke, Spitzenpegel %.4f",
                                         recorder_.buffers(), static_cast<double>(recorder_.peak())));
        QFile::remove(recorder_.url());
        step(index + 1);
    });
}

} // namespace sagwerk
