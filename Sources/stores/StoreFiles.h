#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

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

} // namespace sagwerk::StoreFiles
