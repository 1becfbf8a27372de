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
// here, is readable by the user only. An existing folder of the user's that
// others may read is made private; when that cannot be done, the system log
// says so once per folder. Returns whether it exists afterwards.
bool ensurePrivateFolder(const QString& path);

// Opens a folder for work inside it, never through a symbolic link at its
// own name. With `create`, a missing folder is made (readable by the user
// only; its parent must exist). Returns -1 when it is missing or not a plain
// folder (errno says which), else a descriptor the caller closes.
int openPlainFolder(const QString& path, bool create = false);

// Deletes the temporary files that writeAtomically leaves for `path` when the
// process is killed mid-write (regular files "<name>.XXXXXX" beside it),
// once they are older than any write takes.
void removeStaleTemporaries(const QString& path);

// Writes all of `data` to the open file descriptor, retrying short writes.
bool writeAll(int fd, const QByteArray& data);

// Writes `data` to `path` through a temporary file in the same folder that
// then replaces it, so a reader never sees half a file. `mode` applies to the
// new file. Returns false on any failure.
bool writeAtomically(const QString& path, const QByteArray& data, unsigned mode = 0600);

} // namespace sagwerk::Paths
