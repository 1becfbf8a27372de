#pragma once

#include <QString>
#include <functional>

namespace sagwerk::SystemLog {

// One line to the system log (syslog, the journal on systemd machines) and to
// standard error. The line is passed as plain text, never as a format.
// Safe from any thread.
void write(const QString& line);

// Tests read the lines through a sink; with a sink set, nothing reaches
// syslog or standard error. Pass an empty function to remove it.
void setSink(std::function<void(const QString&)> sink);

} // namespace sagwerk::SystemLog
