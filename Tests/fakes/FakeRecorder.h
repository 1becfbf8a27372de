/*
 * An audio recorder for tests that counts start, stop and discard calls and returns whatever
 * level, peak, buffer count, path and failure the test sets. A start's completion is held until
 * completeStart() runs it; the interruption and device handlers are kept for the test to call.
 */
#pragma once

#include "engine/AudioRecorder.h"

#include <utility>
#include <vector>

namespace sagwerk::test {

// Records what the controller asks; the test completes a start itself.
class FakeRecorder final : public AudioRecorder {
public:
    void start(std::function<void(std::optional<EngineError>)> completion) override {
        ++starts;
        // Logs the override in effect at this start, so a test can see which microphone each start
        // used.
        startedWith.push_back(microphoneOverride);
        // A second start before completion replaces the first completion, which then never runs.
        pending = std::move(completion);
    }
    void stop() override { ++stops; }
    void discard() override { ++discards; }

    float level() const override { return levelValue; }
    float peak() const override { return peakValue; }
    int buffers() const override { return buffersValue; }
    QString url() const override { return urlValue; }
    std::optional<EngineError> failure() const override { return failureValue; }
    void overrideMicrophone(std::optional<QString> uid) override { microphoneOverride = std::move(uid); }

    void setOnInterrupted(std::function<void(const QString&)> handler) override {
        onInterrupted = std::move(handler);
    }
    void setOnDevice(std::function<void(const QString&)> handler) override { onDevice = std::move(handler); }

    // Runs the stored completion of the last start, once.
    void completeStart(std::optional<EngineError> error = std::nullopt) {
        // Taken out before the call, so a completion that starts again stores a new one that is
        // not wiped afterwards, and a second completeStart does nothing.
        auto completion = std::exchange(pending, nullptr);
        if (completion)
            completion(std::move(error));
    }

    int starts = 0;
    int stops = 0;
    int discards = 0;
    float levelValue = 0;
    float peakValue = 0.2f;
    int buffersValue = 50;
    QString urlValue;
    std::optional<EngineError> failureValue;
    std::optional<QString> microphoneOverride;
    std::vector<std::optional<QString>> startedWith; // the override at each start
    std::function<void(std::optional<EngineError>)> pending;
    std::function<void(const QString&)> onInterrupted;
    std::function<void(const QString&)> onDevice;
};

} // namespace sagwerk::test
