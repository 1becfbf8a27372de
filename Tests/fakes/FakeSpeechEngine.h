/*
 * A speech engine that runs nothing. It counts calls to start, restart and terminateServer,
 * records the arguments of each transcribe request in call order, and answers every request with
 * the preset `answer`.
 */
#pragma once

#include "engine/SpeechEngine.h"

#include <vector>

namespace sagwerk::test {

class FakeSpeechEngine final : public SpeechEngine {
public:
    struct Request {
        QString wav;
        QString language;
        QString prompt;
    };

    void start() override { ++starts; }
    void restart() override { ++restarts; }
    Result<QString> transcribe(const QString& wav, const QString& language, const QString& prompt) override {
        requests.push_back({wav, language, prompt});
        return answer;
    }
    void terminateServer() override { ++terminations; }

    int starts = 0;
    int restarts = 0;
    int terminations = 0;
    // Returned unchanged by every transcribe call; it starts as an empty string.
    Result<QString> answer = QString();
    std::vector<Request> requests;
};

} // namespace sagwerk::test
