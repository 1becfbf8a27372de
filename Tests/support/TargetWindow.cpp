/*
 * Drives a helper window process over a line protocol. A command goes to its stdin and its stdout
 * answers with one line, and text payloads travel as hex-encoded UTF-8. nextLine() is the only
 * reader, so every line passes through it. It records each unprompted "changed <hex>" report and
 * the moment it was read into reported_ and reportedAt_, even while ask() waits for another
 * answer. waitForText() therefore also sees reports that arrived during earlier commands.
 */
#include "support/TargetWindow.h"

#include <QCoreApplication>

#include <algorithm>

namespace sagwerk::test {

namespace {

using Clock = std::chrono::steady_clock;

QString decoded(const QByteArray& hex) {
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

} // namespace

TargetWindow::TargetWindow(QString binary)
    : binary_(std::move(binary)) {}

TargetWindow::~TargetWindow() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks the process to quit first and allows 3 s, then kills it and waits another 3 s.
    process_.write("quit\n");
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool TargetWindow::start(int limitMs) {
    // Its stderr goes straight to this process's stderr, which leaves stdout for protocol lines
    // only.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(binary_, {});
    return process_.waitForStarted(limitMs);
}

bool TargetWindow::focus(const QByteArray& widget, int limitMs) {
    return ask("focus " + widget, "focused " + widget, limitMs).has_value();
}

std::optional<QString> TargetWindow::text(int limitMs) {
    const auto line = ask("text", "text", limitMs);
    if (!line)
        return std::nullopt;
    // mid(5) drops the "text " that comes before the hex.
    return decoded(line->mid(5));
}

std::optional<QStringList> TargetWindow::keys(int limitMs) {
    const auto line = ask("keys", "keys", limitMs);
    if (!line)
        return std::nullopt;
    const QString joined = decoded(line->mid(5));
    // Splitting an empty string would give one empty key, hence the check.
    return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char(','));
}

bool TargetWindow::clear(int limitMs) {
    return ask("clear", "cleared", limitMs).has_value();
}

std::optional<TargetWindow::TimePoint> TargetWindow::waitForText(const QString& text, int limitMs,
                                                                 int sliceMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // A report read earlier already counts, and its earlier time is returned.
    while (reported_ != text) {
        if (!nextLine(deadline, sliceMs))
            return std::nullopt;
    }
    return reportedAt_;
}

std::optional<QByteArray> TargetWindow::ask(const QByteArray& command, const QByteArray& answer,
                                            int limitMs) {
    if (process_.state() != QProcess::Running)
        return std::nullopt;
    process_.write(command + '\n');
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (const auto line = nextLine(deadline)) {
        // Only the exact answer, or the answer followed by a space, counts. So "text" matches
        // "text 6869" but not a longer word that starts with it, and other lines are passed over.
        if (*line == answer || line->startsWith(answer + ' '))
            return line;
    }
    return std::nullopt;
}

std::optional<QByteArray> TargetWindow::nextLine(TimePoint deadline, int sliceMs) {
    while (!process_.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || process_.state() != QProcess::Running)
            return std::nullopt;
        // Short waits, so this process's own clipboard and windows are
        // served in between; a line is taken the moment it arrives.
        QCoreApplication::processEvents();
        process_.waitForReadyRead(static_cast<int>(std::min<long long>(left, sliceMs)));
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("changed")) {
        // mid(8) drops the "changed " that comes before the hex.
        reported_ = decoded(line.mid(8));
        reportedAt_ = Clock::now();
    }
    return line;
}

} // namespace sagwerk::test
