#include "engine/MicSelfTest.h"

#include "engine/AudioDevices.h"
#include "engine/AudioRecorder.h"
#include "platform/Scheduler.h"
#include "stores/DiagLog.h"
#include "stores/UserDefaults.h"

#include <QFile>

namespace sagwerk {

namespace {

void storeMicrophone(const std::optional<QString>& uid) {
    if (uid && !uid->isEmpty())
        UserDefaults::standard().set(AudioDevices::microphoneKey, uid->toStdString());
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
    saved_ = UserDefaults::standard().get<QString>(AudioDevices::microphoneKey);
    devices_.assign(deviceIDs.begin(), deviceIDs.end());
    devices_.emplace_back();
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
