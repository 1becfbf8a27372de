#pragma once

// The focus target program (Tests/tools/FocusTarget.cpp) driven from a test,
// and waiting that keeps this process's event loop running: our clipboard is
// served from it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <functional>
#include <iostream>
#include <optional>

namespace sagwerk::test {

// Generous for a loaded machine; the waits return as soon as they hold.
inline constexpr int limitMs = 10000;

inline bool eventually(const std::function<bool()>& condition, int limit = limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(2);
    }
    return true;
}

// Runs this long while the event loop goes on.
inline void keepServing(int ms) {
    QElapsedTimer timer;
    timer.start();
    eventually([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

class FocusTargetProcess final {
public:
    FocusTargetProcess() {
        process_.setProgram(QStringLiteral(SAGWERK_FOCUS_TARGET));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~FocusTargetProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!eventually([&] { return process_.state() == QProcess::NotRunning; }, 3000)) {
                process_.kill();
                process_.waitForFinished(limitMs);
            }
        }
    }
    FocusTargetProcess(const FocusTargetProcess&) = delete;
    FocusTargetProcess& operator=(const FocusTargetProcess&) = delete;

    bool started() { return process_.waitForStarted(limitMs); }
    qint64 pid() const { return process_.processId(); }

    // Sends a command and waits for the answer that starts with `answer`.
    std::optional<QByteArray> ask(const QByteArray& command, const QByteArray& answer) {
        process_.write(command + '\n');
        std::optional<QByteArray> result;
        eventually([&] {
            readLines([&](const QByteArray& line) {
                if (!result && line.startsWith(answer))
                    result = line.mid(answer.size()).trimmed();
            });
            return result.has_value() || process_.state() == QProcess::NotRunning;
        });
        if (!result)
            std::cerr << "focus target did not answer " << command.toStdString() << ": "
                      << process_.readAllStandardError().toStdString() << '\n';
        return result;
    }

    bool focus(const QByteArray& widget) { return ask("focus " + widget, "focused ").has_value(); }
    bool clear() { return ask("clear", "cleared").has_value(); }

    // The line edit's text as it changes, without asking.
    QString lastText() {
        readLines([](const QByteArray&) {});
        return lastText_;
    }
    bool waitForText(const QString& text, int limit = limitMs) {
        return eventually([&] { return lastText() == text; }, limit);
    }

private:
    template <typename F> void readLines(F&& onLine) {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("changed "))
                lastText_ = QString::fromUtf8(QByteArray::fromHex(line.mid(8)));
            else if (line == "changed")
                lastText_.clear();
            else
                onLine(line);
        }
    }

    QProcess process_;
    QString lastText_;
};

} // namespace sagwerk::test
