#include "stores/StoreFiles.h"

#include "stores/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <sys/stat.h>

namespace sagwerk::StoreFiles {

namespace {
constexpr qint64 referenceMsecsSinceEpoch = 978307200000; // 2001-01-01T00:00:00Z
// Far beyond any real date, but safely inside the range of 64-bit milliseconds.
constexpr double largestSeconds = 1e14;
} // namespace

double referenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceMsecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceMsecsSinceEpoch;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

Contents read(const QString& path) {
    Contents contents;
    const QFileInfo info(path);
    contents.exists = info.exists() || info.isSymLink();
    if (!contents.exists)
        return contents;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        contents.data = file.readAll();
    return contents;
}

void keepUnreadable(const QString& copyPath, const QByteArray& data) {
    Paths::writeAtomically(copyPath, data, 0600);
}

} // namespace sagwerk::StoreFiles
