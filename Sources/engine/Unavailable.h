#pragma once

// Stand-ins for a recorder and a speech engine that this build cannot offer:
// every attempt fails with the message the user would see.

#include "engine/AudioRecorder.h"
#include "engine/SpeechEngine.h"

namespace sagwerk {

class NoRecorder final : public AudioRecorder {
public:
    void start(std::function<void(std::optional<EngineError>)> completion) override {
        completion(EngineError{QStringLiteral("noInput"), QStringLiteral("Kein Mikrofon verfügbar.")});
    }
    void stop() override {}
    void discard() override {}
    float level() const override { return 0; }
    float peak() const override { return 0; }
    int buffers() const override { return 0; }
    QString url() const override { return {}; }
    void setOnInterrupted(std::function<void(const QString&)>) override {}
    void setOnDevice(std::function<void(const QString&)>) override {}
};

class NoSpeechEngine final : public SpeechEngine {
public:
    void start() override {}
    void restart() override {}
    Result<QString> transcribe(const QString&, const QString&, const QString&) override {
        return EngineError{QStringLiteral("binaryMissing"),
                           QStringLiteral("Die Spracherkennung fehlt. Installiere sag-werk bitte neu.")};
    }
    void terminateServer() override {}
};

} // namespace sagwerk
