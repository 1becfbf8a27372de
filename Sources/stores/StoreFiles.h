#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// File and date helpers shared by the stores.
namespace sagwerk::StoreFiles {

// Dates in the JSON files are seconds since 2001-01-01 00:00:00 UTC, with
// fraction.
double referenceSeconds(const QDateTime& date);
// None for a number no date can hold.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

// What reading a store's file found.
struct Contents {
    bool exists = false;
    std::optional<QByteArray> data; // none when it exists but cannot be read
    QString error;                  // why it could not be read
};
// Reads the whole file. A file read whole counts as the store's own from now
// on: a guarded save replaces it without looking (see Write::decodes).
Contents read(const QString& path);

// Where a file of the user's that does not decode is kept: "x.json" gives
// "x.defekt.json"; later copies are "x.defekt-2.json", "x.defekt-3.json", …
QString keptCopyPath(const QString& path);
// Every kept copy of `path` that exists, the first one first.
QStringList keptCopies(const QString& path);
// Keeps the bytes of `path` that did not decode without touching an earlier
// copy: at keptCopyPath, else at the first free number; a copy that already
// holds these bytes serves again. Returns where they are; none when they
// could not be written.
std::optional<QString> keepAside(const QString& path, const QByteArray& data);

// A store's file that exists but does not decode, found as `contents` by
// read(): keeps it aside and logs it with `why`. Returns false when it could
// not be kept (or not even read): then no guarded save replaces it, and the
// caller must not act as if its content were safe.
bool keepBroken(const QString& path, const Contents& contents, const QString& why);

// Deletes what a killed write left of `path` and of its kept copies.
void removeStaleTemporaries(const QString& path);

// One write of a store's file.
struct Write {
    QString path;
    QByteArray data;
    unsigned mode = 0600;
    // Runs on the writing thread once the write succeeded.
    std::function<void()> afterWrite;
    // When set, the file is guarded: one that was changed since the store
    // last read or wrote it and that does not decode by this test is kept
    // aside (keepAside) and logged before it is replaced; one that cannot be
    // kept (or read) is not replaced. Runs on the writing thread.
    std::function<bool(const QByteArray&)> decodes;
    // A file this one must never be ahead of: while the last write of
    // `after` failed, this write is not made either.
    QString after;
};

// Writes the file whole or not at all (Paths::writeAtomically). On the
// calling thread, unless the writes go to the background: then on one writer
// thread, in the order handed over (a newer content of the same file directly
// after a write not yet made takes its place; their afterWrite calls both
// run). A failed write is logged to the system log and the diagnostic log.
// Returns false only for a failed write on the calling thread.
bool save(Write write);
bool save(const QString& path, QByteArray data, unsigned mode = 0600, std::function<void()> afterWrite = {});

// Reports a failed write of `path` (errno `error`) to the system log and the
// diagnostic log.
void reportFailedWrite(const QString& path, int error);

// The program writes its stores in the background, so that a dictation's
// paste never waits on the disk; tests write on the calling thread.
void setWritesInBackground(bool background);
// Waits until every write handed over so far is done.
void flushWrites();

} // namespace sagwerk::StoreFiles
