#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// File and date helpers shared by the history and statistics stores.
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
Contents read(const QString& path);

// Keeps the bytes of a file that did not decode as `copyPath`, replacing an
// older copy, so the next save does not destroy the only copy. Failures are
// ignored.
void keepUnreadable(const QString& copyPath, const QByteArray& data);

// Keeps such bytes without touching an earlier copy: at `copyPath`
// ("x.defekt.json"), else at the first free "x.defekt-2.json",
// "x.defekt-3.json", …; a copy that already holds these bytes serves again.
// Returns where they are; none when they could not be written.
std::optional<QString> keepUnreadableBesideEarlier(const QString& copyPath, const QByteArray& data);
// Writes `data` to `path` whole or not at all (Paths::writeAtomically), then
// runs `afterWrite` when that succeeded. On the calling thread, unless the
// writes go to the background: then on one writer thread, in the order handed
// over, a newer content of a file taking the place of one not yet written
// (their afterWrite calls both run). Returns false only for a failed write on
// the calling thread.
bool save(const QString& path, QByteArray data, unsigned mode = 0600, std::function<void()> afterWrite = {});
// The program writes its stores in the background, so that a dictation's
// paste never waits on the disk; tests write on the calling thread.
void setWritesInBackground(bool background);
// Waits until every write handed over so far is done.
void flushWrites();

} // namespace sagwerk::StoreFiles
