/*
 * Reads the application desktop entries of the search folders into an Index with three lookup
 * tables, keyed by StartupWMClass, file name and Exec program, each keeping the first entry in
 * search order. applicationName tries those tables in that order. WatchedIndex builds indexes on a
 * reader thread whenever asked_ is set: at construction and once the settle timer fires after a
 * folder change. keep() publishes only an index newer than the current one, then queues watch() on
 * the object's thread to update the watched folders. A lookup whose paths or languages differ from
 * the current index reads a new one on the caller's thread.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace sagwerk::DesktopEntries {

namespace {

struct Entry {
    QString id; // file name without ".desktop"
    QHash<QString, QString> values;
};

// Backslash plus s, n, t or r becomes space, newline, tab or return; any other escaped character
// is kept without its backslash, so "\\" gives "\"; a trailing lone backslash stays. Example:
// "a\sb" gives "a b".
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
    // completeBaseName drops only the last suffix: "org.gnome.Zenity.desktop" gives
    // "org.gnome.Zenity".
    entry.id = QFileInfo(path).completeBaseName();
    bool inGroup = false;
    bool sawGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the [Desktop Entry] group; sawGroup remembers that the
            // group appeared at all.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 skips lines with no '=' and lines that start with one.
        if (!inGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first value of a repeated key wins.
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
    // Example: "/usr/bin/gedit %U" gives "gedit"; "\"/opt/My App/run\" %F" gives "run". Without a
    // closing quote, the rest of the line after the opening quote is taken.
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
    // The first non-empty Name[language] in preference order wins, else the plain Name.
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
    // Builds a whole Index, reading every folder, for each call.
    return Index(searchPaths, languages).applicationName(windowClass, executable);
}

Index::Index(QStringList searchPaths, QStringList languages)
    : searchPaths_(std::move(searchPaths))
    , languages_(std::move(languages)) {
    // An entry of an earlier folder hides one of the same id in a later one.
    QSet<QString> seen;
    // Counts entries across all folders in reading order, so a lower order means an earlier
    // folder, or an earlier file within one.
    qsizetype order = 0;
    for (const QString& folder : searchPaths_) {
        if (!QFileInfo(folder).isDir())
            continue;
        folders_ << folder;
        QDirIterator subfolders(folder, QDir::Dirs | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (subfolders.hasNext())
            folders_ << subfolders.next();
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (files.hasNext()) {
            const QString path = files.next();
            // The id is the relative path with '/' turned into '-': "kde/foo.desktop" gives
            // "kde-foo.desktop".
            const QString id =
                QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // The id is marked seen before the file is read, so an earlier file that is no
            // application still hides a later one of the same id.
            seen.insert(id);
            const std::optional<Entry> entry = read(path);
            if (!entry)
                continue;
            // An entry without a name names nothing: a later one may.
            const Named named{order++, localisedName(*entry, languages_)};
            if (named.name.isEmpty())
                continue;
            add(byClass_, entry->values.value(QStringLiteral("StartupWMClass")).toCaseFolded(), named);
            add(byId_, entry->id.toCaseFolded(), named);
            // "org.gnome.Zenity" for class "Zenity" as well as "zenity".
            add(byId_, entry->id.section(QLatin1Char('.'), -1).toCaseFolded(), named);
            add(byProgram_, execProgram(entry->values.value(QStringLiteral("Exec"))), named);
        }
    }
}

void Index::add(Table& table, const QString& key, const Named& named) {
    // Empty keys are skipped, such as a missing StartupWMClass. The first entry stored under a key
    // keeps it.
    if (!key.isEmpty() && !table.contains(key))
        table.insert(key, named);
}

// Across all keys, the match with the lowest order wins: if instance "navigator" maps to order 40
// and class "firefox" to order 12, the result is the order-12 entry.
std::optional<Index::Named> Index::find(const Table& table, const QStringList& keys) {
    std::optional<Named> first;
    for (const QString& key : keys) {
        const auto it = table.constFind(key);
        if (it != table.constEnd() && (!first || it->order < first->order))
            first = *it;
    }
    return first;
}

std::optional<QString> Index::applicationName(const QStringList& windowClass,
                                              const QString& executable) const {
    QStringList names;
    for (const QString& name : windowClass)
        if (!name.isEmpty())
            names << name.toCaseFolded();
    // A StartupWMClass match wins even over an id match from an earlier folder.
    if (auto named = find(byClass_, names))
        return named->name;
    if (auto named = find(byId_, names))
        return named->name;
    const QString program = QFileInfo(executable).fileName();
    // The program is compared by file name only and, unlike the other keys, is not case-folded.
    if (!program.isEmpty())
        if (auto named = find(byProgram_, {program}))
            return named->name;
    return std::nullopt;
}

namespace {

// A change is read once the folder has been quiet this long: a file is
// created before it is written.
constexpr int settleMs = 250;

// The folder itself, else its nearest existing parent: where it would appear.
QString watchable(QString folder) {
    // Example: if "/home/u/.local/share/applications" does not exist, the result is
    // "/home/u/.local/share". The walk stops when a path is its own parent.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return folder;
}

} // namespace

WatchedIndex::WatchedIndex(QObject* parent)
    : QObject(parent)
    , watcher_(new QFileSystemWatcher(this))
    , settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(settleMs);
    // Runs on the object's thread, so the shared flags are set under lock_.
    connect(settle_, &QTimer::timeout, this, [this] {
        const std::lock_guard lock(lock_);
        asked_ = true;
        wake_.notify_all();
    });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &WatchedIndex::changed);
    // asked_ is set before the thread starts, so the first reading begins at once.
    asked_ = true;
    reader_ = std::thread([this] { run(); });
}

WatchedIndex::~WatchedIndex() {
    {
        const std::lock_guard lock(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    reader_.join();
}

void WatchedIndex::changed() {
    // Restarting the timer merges a burst of changes into one reading, settleMs after the last
    // change.
    settle_->start();
}

void WatchedIndex::run() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || stopping_; });
        if (stopping_)
            return;
        // asked_ is cleared before reading, so a change during the reading causes another one
        // afterwards.
        asked_ = false;
        reading_ = true;
        const quint64 generation = ++readings_;
        // The lock is released while reading, so lookups are not held up by the reader. The
        // generation is taken under the lock first.
        lock.unlock();
        auto index = std::make_shared<const Index>(searchPaths(), currentLanguages());
        keep(index, generation);
        lock.lock();
        reading_ = false;
        // Wakes lookups waiting for the first reading.
        wake_.notify_all();
    }
}

void WatchedIndex::keep(std::shared_ptr<const Index> index, quint64 generation) {
    QStringList folders = index->folders();
    // Search paths that do not exist are watched through their nearest existing parent, so their
    // creation is noticed.
    for (const QString& path : index->searchPaths())
        if (!folders.contains(path))
            folders << watchable(path);
    {
        const std::lock_guard lock(lock_);
        // A reading that finishes after a newer one is dropped: if background reading 3 ends after
        // a lookup's reading 4, reading 3 is discarded.
        if (generation <= indexGeneration_)
            return;
        index_ = std::move(index);
        indexGeneration_ = generation;
    }
    // The watcher and timer belong to the object's thread, so watch() is queued there.
    QMetaObject::invokeMethod(
        this, [this, folders] { watch(folders); }, Qt::QueuedConnection);
}

void WatchedIndex::watch(const QStringList& folders) {
    QStringList wanted;
    for (const QString& folder : folders)
        if (!folder.isEmpty() && !wanted.contains(folder))
            wanted << folder;
    // Only the difference is applied: folders no longer wanted are removed, and new ones are
    // added.
    const QStringList watched = watcher_->directories();
    QStringList gone;
    for (const QString& folder : watched)
        if (!wanted.contains(folder))
            gone << folder;
    if (!gone.isEmpty())
        watcher_->removePaths(gone);
    QStringList added;
    for (const QString& folder : wanted)
        if (!watched.contains(folder))
            added << folder;
    if (added.isEmpty())
        return;
    watcher_->addPaths(added);
    // What changed there between the reading and now went unseen: once more.
    settle_->start();
}

std::optional<QString> WatchedIndex::applicationName(const QStringList& windowClass,
                                                     const QString& executable) {
    // Paths and languages are read from the environment on each call and compared with the current
    // index.
    const QStringList paths = searchPaths();
    const QStringList languages = currentLanguages();
    std::shared_ptr<const Index> index;
    quint64 generation = 0;
    {
        std::unique_lock lock(lock_);
        // The first reading is under way: it is the one to wait for.
        wake_.wait(lock, [this] { return index_ || !(reading_ || asked_) || stopping_; });
        if (index_ && index_->searchPaths() == paths && index_->languages() == languages)
            index = index_;
        else
            generation = ++readings_;
    }
    if (!index) {
        index = std::make_shared<const Index>(paths, languages);
        keep(index, generation);
    }
    return index->applicationName(windowClass, executable);
}

QStringList searchPaths() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only if absolute; relative entries of XDG_DATA_DIRS are dropped too.
    // With both unset: ~/.local/share/applications, /usr/local/share/applications,
    // /usr/share/applications.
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
    // The first non-empty variable wins.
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
    // Example: "de_DE.UTF-8@euro" gives modifier "@euro" and locale "de_DE", so the result is
    // de_DE@euro, de_DE, de@euro, de; "en.UTF-8" gives only "en", once duplicates are removed.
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
