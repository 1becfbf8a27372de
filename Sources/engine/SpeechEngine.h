#pragma once

#include "engine/EngineError.h"

#include <QString>

namespace sagwerk {

// What the controller and the recognition run need of the speech server.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Bring the server up in the background (start) or replace it with one
    // of the currently selected model (restart). Both return at once.
    virtual void start() = 0;
    virtual void restart() = 0;

    // Blocking; called on a background thread. The server's text, not trimmed.
    virtual Result<QString> transcribe(const QString& wavPath, const QString& language,
                                       const QString& prompt) = 0;

    // Quit: ends the child process under the engine's lock and stops the
    // engine for good. A recognition under way fails at once, nothing starts
    // a server again, and the engine's own background work has ended on
    // return.
    virtual void terminateServer() = 0;
};

} // namespace sagwerk
