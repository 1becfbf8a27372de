#pragma once

// A controller over fakes that works on the shared history and statistics and
// recognises every recording as one text, for tests of retries from the
// windows. Its work runs on the fake scheduler.

#include "engine/Controller.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"

#include <memory>

namespace sagwerk::test {

// `text` is what the recogniser returns, `raw` the text before clean-up.
inline std::unique_ptr<Controller> recognisingController(FakePlatform& fakes, QString text, QString raw) {
    Controller::Parts parts;
    parts.statusItem = std::make_unique<FakeStatusItem>();
    parts.recorder = std::make_unique<FakeRecorder>();
    parts.engine = std::make_unique<FakeSpeechEngine>();
    parts.dongle = std::make_unique<FakeWave>();
    parts.bubble = std::make_unique<FakeBubble>();
    parts.scheduler = &fakes.scheduler;
    parts.history = &HistoryStore::shared();
    parts.stats = &StatsStore::shared();
    parts.recognize = [text = std::move(text), raw = std::move(raw)](const QString&, SpeechEngine&,
                                                                     const Config&) {
        return Controller::Outcome::text(text, raw);
    };
    return std::make_unique<Controller>(std::move(parts));
}

} // namespace sagwerk::test
