#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace sagwerk::test {

// Checks `condition` every `stepMs` until it holds or `limitMs` have passed;
// the event loop runs in between, so this process keeps serving the clipboard
// and its windows meanwhile.
inline bool eventually(const std::function<bool()>& condition, int limitMs, int stepMs = 20) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

} // namespace sagwerk::test
