#pragma once

#include "engine/Controller.h"
#include "engine/HotkeyStore.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "platform/Hotkey.h"
#include "stores/ConfigStore.h"
#include "stores/Paths.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <gtest/gtest.h>

namespace sagwerk::test {

// A controller over fakes, in virtual time. Recognition answers with
// `outcome` and runs only when the test runs the background tasks.
class ControllerFixture : public ::testing::Test {
public:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
        // No LLM runner here: the warm-up a recording starts sends nothing.
        ConfigStore::shared().update([](Config& config) { config.llm.enabled = false; });
        Controller::setInstallPrefixCheck([this] { return installed; });

        auto recorderFake = std::make_unique<FakeRecorder>();
        auto engineFake = std::make_unique<FakeSpeechEngine>();
        auto statusFake = std::make_unique<FakeStatusItem>();
        auto waveFake = std::make_unique<FakeWave>();
        auto bubbleFake = std::make_unique<FakeBubble>();
        recorder = recorderFake.get();
        engine = engineFake.get();
        status = statusFake.get();
        wave = waveFake.get();
        bubble = bubbleFake.get();
        recorder->urlValue = newRecordingFile();

        Controller::Parts parts;
        parts.statusItem = std::move(statusFake);
        parts.recorder = std::move(recorderFake);
        parts.engine = std::move(engineFake);
        parts.dongle = std::move(waveFake);
        parts.bubble = std::move(bubbleFake);
        parts.scheduler = &fakes->scheduler;
        parts.windows = &windows;
        parts.updater = &updater;
        parts.history = &history;
        parts.stats = &stats;
        parts.recognize = [this](const QString& wav, SpeechEngine&, const Config&) {
            recognized.push_back(wav);
            return outcome;
        };
        controller = std::make_unique<Controller>(std::move(parts));
    }

    void TearDown() override {
        controller.reset();
        Controller::setInstallPrefixCheck(nullptr);
    }

    // A fresh file standing for the recorder's temporary recording.
    static QString newRecordingFile() {
        static int counter = 0;
        const QString dir = Paths::temporaryDirectory();
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/recording-%1.wav").arg(++counter);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        return path;
    }

    FakeScheduler& clock() { return fakes->scheduler; }

    // A recording started by a Wave click whose capture is running.
    void startByClick() {
        wave->click();
        recorder->completeStart();
    }

    // Ends the running recording by a click and lets recognition finish.
    void finishAndRecognize() {
        wave->click();
        clock().runBackground();
    }

    std::vector<QString> cues() const { return fakes->sounds.played; }

    // The activation key as the key listener reports it, handled at once.
    void activationKey(bool down, bool repeat = false) { key(HotkeyStore::shared().keyCode(), down, repeat); }

    // Any key of the tables (modifiers report a flags change) or another key.
    void key(std::int64_t code, bool down, bool repeat = false) {
        KeyEvent event;
        event.keyCode = code;
        event.time = clock().now();
        event.isRepeat = repeat;
        if (auto it = Hotkey::modifiers().find(code); it != Hotkey::modifiers().end()) {
            event.type = KeyEvent::Type::FlagsChanged;
            event.flags = down ? it->second.mask : 0;
        } else {
            event.type = down ? KeyEvent::Type::KeyDown : KeyEvent::Type::KeyUp;
        }
        fakes->keys.send(event);
        clock().runPosted();
    }

    // Holds the activation key for `seconds`, with capture running.
    void hold(double seconds) {
        activationKey(true);
        recorder->completeStart();
        clock().advance(seconds);
        activationKey(false);
    }

    void pressEscape() {
        fakes->hotkeys.press(53, 0);
        clock().runPosted();
    }

    FakePlatform* fakes = nullptr;
    FakeRecorder* recorder = nullptr;
    FakeSpeechEngine* engine = nullptr;
    FakeStatusItem* status = nullptr;
    FakeWave* wave = nullptr;
    FakeBubble* bubble = nullptr;
    FakeWindows windows;
    FakeUpdater updater;
    FakeHistory history;
    FakeStats stats;
    bool installed = false;
    Controller::Outcome outcome =
        Controller::Outcome::text(QStringLiteral("Hallo Welt."), QStringLiteral("hallo welt"));
    std::vector<QString> recognized;
    std::unique_ptr<Controller> controller;
};

// Names parameterised rows after their `name`.
struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// A controller the windows reach as Controller::instance().
class SharedController : public ControllerFixture {
public:
    void SetUp() override {
        ControllerFixture::SetUp();
        Controller::setInstance(controller.get());
    }
    void TearDown() override {
        Controller::setInstance(nullptr);
        ControllerFixture::TearDown();
    }
};

// The same, set up as the program starts it.
class RunningController : public ControllerFixture {
public:
    void SetUp() override {
        ControllerFixture::SetUp();
        UserDefaults::standard().set(Controller::setupCompletedSetting.key, true);
        controller->setup();
    }
};

} // namespace sagwerk::test
