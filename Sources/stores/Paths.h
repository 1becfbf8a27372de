#pragma once

#include <QString>

namespace sagwerk::Paths {

// The program's data folder ($XDG_DATA_HOME/sag-werk), computed once per
// process. Writers create it (mode 0700) before they write.
QString dataDirectory();

// Creates the data folder with intermediate folders, readable by the user
// only. Returns false on failure; callers ignore that as the stores do.
bool ensureDataDirectory();

// The folder of temporary recordings: $XDG_RUNTIME_DIR when set, else /tmp.
QString temporaryDirectory();

// The folder of the user-defaults file ($XDG_CONFIG_HOME/sag-werk).
QString settingsDirectory();

// Creates the folder with intermediate folders; the folder itself, when made
// here, is readable by the user only. Returns whether it exists afterwards.
bool ensurePrivateFolder(const QString& path);

// Writes all of `data` to the open file descriptor, retrying short writes.
bool writeAll(int fd, const QByteArray& data);

// Writes `data` to `path` through a temporary file in the same folder that
// then replaces it, so a reader never sees half a file. `mode` applies to the
// new file. Returns false on any failure.
bool writeAtomically(const QString& path, const QByteArray& data, unsigned mode = 0600);

} // namespace sagwerk::Paths
