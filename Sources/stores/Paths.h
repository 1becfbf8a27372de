#pragma once

#include <QString>

#include <functional>

namespace sagwerk::Paths {

// The program's data folder ($XDG_DATA_HOME/sag-werk), computed once per
// process. Writers create it (mode 0700) before they write.
QString dataDirectory();

// Creates the data folder with intermediate folders, readable by the user
// only. Returns false on failure; callers ignore that as the stores do.
bool ensureDataDirectory();

// $XDG_RUNTIME_DIR when it names an existing folder; empty otherwise.
QString runtimeDirectory();

// The folder of temporary recordings: $XDG_RUNTIME_DIR when set, else /tmp.
QString temporaryDirectory();

// The folder of the user-defaults file ($XDG_CONFIG_HOME/sag-werk).
QString settingsDirectory();

// Creates the folder with intermediate folders; the folder itself, when made
// here, is readable by the user only from the moment it exists. An existing folder of the user's that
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
// The same for every file in `folder` whose name `of` accepts.
void removeStaleTemporaries(const QString& folder, const std::function<bool(const QByteArray& name)>& of);

// Deletes the user's own regular files in `folder` whose names `matches`
// accepts and that were last changed more than `minimumAgeSeconds` ago. Never
// follows a link at a name, never touches a folder or another user's file.
void removeOwnFiles(const QString& folder, const std::function<bool(const char* name)>& matches,
                    long minimumAgeSeconds = 0);

// Writes all of `data` to the open file descriptor, retrying short writes.
bool writeAll(int fd, const QByteArray& data);

// Writes `data` to `path` through a temporary file in the same folder that
// then replaces it, so a reader never sees half a file. `mode` applies to the
// new file. Returns false on any failure, with errno saying why.
bool writeAtomically(const QString& path, const QByteArray& data, unsigned mode = 0600);

// Like writeAtomically, but never replaces a file already at `path`: then it
// fails with errno EEXIST.
bool writeNew(const QString& path, const QByteArray& data, unsigned mode = 0600);

} // namespace sagwerk::Paths
