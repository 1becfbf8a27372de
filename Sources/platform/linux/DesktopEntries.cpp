#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace sagwerk::DesktopEntries {

namespace {

struct Entry {
    QString id; // file name without ".desktop"
    QHash<QString, QString> values;
};

QString unescape(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        result += next == QLatin1Char('s')   ? QChar(u' ')
                  : next == QLatin1Char('n') ? QChar(u'\n')
                  : next == QLatin1Char('t') ? QChar(u'\t')
                  : next == QLatin1Char('r') ? QChar(u'\r')
                                             : next;
    }
    return result;
}

// The keys of the [Desktop Entry] group; none for a file that is no entry.
std::optional<Entry> read(const QString& path) {
    QFile file(path);
    // Real entries are a few kilobytes; a huge file is no entry.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entry entry;
    entry.id = QFileInfo(path).completeBaseName();
    bool inGroup = false;
    bool sawGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!entry.values.contains(key))
            entry.values.insert(key, unescape(line.mid(equals + 1).trimmed()));
    }
    if (!sawGroup || entry.values.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        entry.values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    return entry;
}

// The program an Exec line starts: its first word, unquoted, without the path.
QString execProgram(const QString& exec) {
    QString first = exec.trimmed();
    if (first.startsWith(QLatin1Char('"'))) {
        const qsizetype end = first.indexOf(QLatin1Char('"'), 1);
        first = first.mid(1, end > 0 ? end - 1 : -1);
    } else {
        first = first.section(QLatin1Char(' '), 0, 0);
    }
    return QFileInfo(first).fileName();
}

QString localisedName(const Entry& entry, const QStringList& languages) {
    for (const QString& language : languages) {
        const QString name = entry.values.value(QStringLiteral("Name[%1]").arg(language));
        if (!name.isEmpty())
            return name;
    }
    return entry.values.value(QStringLiteral("Name"));
}

} // namespace

std::optional<QString> applicationName(const QStringList& windowClass, const QString& executable,
                                       const QStringList& searchPaths, const QStringList& languages) {
    QStringList names;
    for (const QString& name : windowClass)
        if (!name.isEmpty())
            names << name;
    const QString program = QFileInfo(executable).fileName();

    // An entry of an earlier folder hides one of the same id in a later one.
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString& folder : searchPaths) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString id =
                QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = read(path))
                entries.append(std::move(*entry));
        }
    }

    const auto named = [&](auto matches) -> std::optional<QString> {
        for (const Entry& entry : entries) {
            if (matches(entry)) {
                const QString name = localisedName(entry, languages);
                if (!name.isEmpty())
                    return name;
            }
        }
        return std::nullopt;
    };
    const auto isOneOf = [&](const QString& value) {
        return !value.isEmpty() && std::any_of(names.begin(), names.end(), [&](const QString& name) {
            return name.compare(value, Qt::CaseInsensitive) == 0;
        });
    };
    if (auto name =
            named([&](const Entry& e) { return isOneOf(e.values.value(QStringLiteral("StartupWMClass"))); }))
        return name;
    if (auto name = named([&](const Entry& e) {
            // "org.gnome.Zenity" for class "Zenity" as well as "zenity".
            return isOneOf(e.id) || isOneOf(e.id.section(QLatin1Char('.'), -1));
        }))
        return name;
    if (!program.isEmpty())
        if (auto name = named([&](const Entry& e) {
                return execProgram(e.values.value(QStringLiteral("Exec"))) == program;
            }))
            return name;
    return std::nullopt;
}

QStringList searchPaths() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (!home.startsWith(QLatin1Char('/')))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList paths{home + QStringLiteral("/applications")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/')))
            paths << dir + QStringLiteral("/applications");
    paths.removeDuplicates();
    return paths;
}

QStringList currentLanguages() {
    QString locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(variable);
        if (!locale.isEmpty())
            break;
    }
    QString modifier;
    if (const qsizetype at = locale.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = locale.mid(at);
        locale.truncate(at);
    }
    locale = locale.section(QLatin1Char('.'), 0, 0);
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX"))
        return {};
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    QStringList languages;
    if (!modifier.isEmpty())
        languages << locale + modifier;
    languages << locale;
    if (!modifier.isEmpty())
        languages << language + modifier;
    languages << language;
    languages.removeDuplicates();
    return languages;
}

} // namespace sagwerk::DesktopEntries
