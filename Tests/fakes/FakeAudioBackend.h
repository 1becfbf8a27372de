#pragma once

#include "platform/AudioCapture.h"

#include <memory>

namespace sagwerk::test {

// The sound server: a fixed device list, and streams the test feeds.
class FakeAudioBackend final : public AudioBackend {
public:
    // What the open stream left behind: its device and callbacks, and whether
    // it was closed.
    struct Capture {
        QString uid;
        Callbacks callbacks;
        bool closed = false;
    };

    std::vector<AudioInput> inputs() const override { return devices; }
    std::optional<AudioInput> defaultInput() const override { return defaultDevice; }
    void setOnInputsChanged(std::function<void()> changed) override { onInputsChanged = std::move(changed); }

    std::unique_ptr<AudioStream> open(const QString& uid, Callbacks callbacks, QString* error) override {
        if (!openError.isEmpty()) {
            if (error)
                *error = openError;
            return nullptr;
        }
        capture = std::make_shared<Capture>(Capture{uid, std::move(callbacks), false});
        return std::make_unique<Stream>(capture);
    }

    // Delivers one block to the open stream, as the capture thread would.
    void push(const std::vector<float>& samples) {
        if (capture && !capture->closed && capture->callbacks.onBlock)
            capture->callbacks.onBlock(AudioBlock{samples.data(), samples.size(), 1, 16000});
    }
    void loseSource() {
        if (capture && !capture->closed && capture->callbacks.onLost)
            capture->callbacks.onLost();
    }

    std::vector<AudioInput> devices;
    std::optional<AudioInput> defaultDevice;
    QString openError;                     // non-empty: open fails with it
    std::function<void()> onInputsChanged; // set while the windows watch
    std::shared_ptr<Capture> capture;

private:
    class Stream final : public AudioStream {
    public:
        explicit Stream(std::shared_ptr<Capture> capture)
            : capture_(std::move(capture)) {}
        ~Stream() override { capture_->closed = true; }
        bool start(QString*) override { return true; }
        // The test's blocks arrive as it pushes them: nothing is held back.
        void finish() override {}

    private:
        std::shared_ptr<Capture> capture_;
    };
};

} // namespace sagwerk::test
