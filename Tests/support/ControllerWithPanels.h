#pragma once

// A real controller over fakes whose Wave and bubble are the real panels, for
// tests of what the windows do to them.

#include "engine/Controller.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/ResultBubble.h"

#include <memory>

namespace sagwerk::test {

// A controller whose Wave and bubble are the real panels.
class ControllerWithPanels {
public:
    explicit ControllerWithPanels(FakePlatform& fakes) {
        Controller::Parts parts;
        parts.statusItem = std::make_unique<FakeStatusItem>();
        parts.recorder = std::make_unique<FakeRecorder>();
        parts.engine = std::make_unique<FakeSpeechEngine>();
        auto waveReal = std::make_unique<DonglePanel>();
        auto bubbleReal = std::make_unique<ResultBubble>();
        wave = waveReal.get();
        bubble = bubbleReal.get();
        parts.dongle = std::move(waveReal);
        parts.bubble = std::move(bubbleReal);
        parts.scheduler = &fakes.scheduler;
        parts.windows = &windows;
        parts.updater = &updater;
        parts.history = &history;
        parts.stats = &stats;
        controller = std::make_unique<Controller>(std::move(parts));
        Controller::setInstance(controller.get());
    }
    ~ControllerWithPanels() { Controller::setInstance(nullptr); }

    DonglePanel* wave = nullptr;
    ResultBubble* bubble = nullptr;
    FakeWindows windows;
    FakeUpdater updater;
    FakeHistory history;
    FakeStats stats;
    std::unique_ptr<Controller> controller;
};

} // namespace sagwerk::test
