#pragma once

#include <QString>

namespace sagwerk::DiagLog {

// sag-werk.log in the data folder.
QString url();

// Appends "<local time stamp> <line>\n". Returns at once: the time stamp is
// taken on the calling thread, the file work runs on one serial writer
// thread. The file is deleted and started afresh once it has grown past
// 512000 bytes. Safe from any thread; every file error is ignored.
void write(const QString& line);

// Waits until every line handed over so far is written (tests, exit).
void flush();

} // namespace sagwerk::DiagLog
