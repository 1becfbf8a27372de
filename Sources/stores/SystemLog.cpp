/*
 * Sends log lines to syslog and standard error, or only to a replaceable sink when one is set; one
 * mutex serialises sink changes and writes, so a line never goes to a sink being removed.
 */
#include "stores/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace sagwerk::SystemLog {

namespace {
std::mutex mutex;
std::function<void(const QString&)> sink;
} // namespace

void write(const QString& line) {
    std::lock_guard lock(mutex);
    if (sink) {
        sink(line);
        return;
    }
    // The "%s" format makes the line's own percent signs plain text.
    const QByteArray bytes = line.toUtf8();
    ::syslog(LOG_USER | LOG_NOTICE, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
}

void setSink(std::function<void(const QString&)> newSink) {
    std::lock_guard lock(mutex);
    sink = std::move(newSink);
}

} // namespace sagwerk::SystemLog
