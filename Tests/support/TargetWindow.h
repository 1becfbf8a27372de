#pragma once

// The test tree's target window (Tests/tools/FocusTarget.cpp): a line edit, a
// button and a list, driven by lines on its standard input. It reports every
// change of the line edit's text as it happens.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace sagwerk::test {

class TargetWindow final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit TargetWindow(QString binary);
    ~TargetWindow();
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;

    bool start(int limitMs);
    qint64 pid() const { return process_.processId(); }

    // Gives the focus to "edit", "button" or "list", activating the window;
    // true once the widget has it.
    bool focus(const QByteArray& widget, int limitMs);
    // The line edit's text; none when the target does not answer.
    std::optional<QString> text(int limitMs);
    bool clear(int limitMs);
    // The key presses its widgets got since the last asking ("Esc",
    // "Ctrl+Meta+V"); none when the target does not answer.
    std::optional<QStringList> keys(int limitMs);
    // Waits until the line edit reports that it holds `text`; the moment the
    // report arrived, or none. This process's events are served every
    // `sliceMs` meanwhile (the target may be fetching our clipboard).
    std::optional<TimePoint> waitForText(const QString& text, int limitMs, int sliceMs = 10);
    // The line edit's text as last reported, with no question asked.
    QString lastReported() const { return reported_; }

private:
    // Sends a command and waits for the line starting with `answer`.
    std::optional<QByteArray> ask(const QByteArray& command, const QByteArray& answer, int limitMs);
    // Reads one line; reports of changes are noted on the way.
    std::optional<QByteArray> nextLine(TimePoint deadline, int sliceMs = 10);

    QString binary_;
    QProcess process_;
    QString reported_;
    TimePoint reportedAt_{};
};

} // namespace sagwerk::test
