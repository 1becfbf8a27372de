#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QFileSystemWatcher;
class QTimer;

namespace sagwerk {

// The desktop entries (*.desktop) of the installed applications, looked up
// to name the application a window belongs to.
namespace DesktopEntries {

// The localised Name of the entry for a window of WM_CLASS `windowClass`
// (instance, class) whose process runs `executable` (a path or a name; may be
// empty): the entry whose StartupWMClass is the class or instance, else the
// one named after them, else the one whose Exec starts that executable.
// `languages` in order of preference, e.g. {"de_DE", "de"}.
std::optional<QString> applicationName(const QStringList& windowClass, const QString& executable,
                                       const QStringList& searchPaths, const QStringList& languages);

// The entries of some folders, read once and looked up by window class, file
// name and program, with the names for `languages`.
class Index {
public:
    Index() = default;
    Index(QStringList searchPaths, QStringList languages);

    // As applicationName() above, without reading anything.
    std::optional<QString> applicationName(const QStringList& windowClass, const QString& executable) const;

    const QStringList& searchPaths() const { return searchPaths_; }
    const QStringList& languages() const { return languages_; }
    // The folders read, subfolders included: what to watch for changes.
    const QStringList& folders() const { return folders_; }

private:
    struct Named {
        qsizetype order = 0; // the entry's place in the search order: the first one wins
        QString name;
    };
    using Table = QHash<QString, Named>;
    static void add(Table& table, const QString& key, const Named& named);
    static std::optional<Named> find(const Table& table, const QStringList& keys);

    QStringList searchPaths_;
    QStringList languages_;
    QStringList folders_;
    Table byClass_;   // StartupWMClass, case-folded
    Table byId_;      // file name and its last dotted part, case-folded
    Table byProgram_; // Exec's program without its path
};

// The index of the current search paths and locale, read again off the
// calling thread once a folder changes. Lives on a thread with an event loop.
class WatchedIndex final : public QObject {
public:
    explicit WatchedIndex(QObject* parent = nullptr);
    ~WatchedIndex() override;

    // Reads only when the search paths or the locale changed since (or on
    // the first call, when the first reading has not finished yet).
    std::optional<QString> applicationName(const QStringList& windowClass, const QString& executable);

private:
    void changed();
    void run();
    void keep(std::shared_ptr<const Index> index, quint64 generation);
    void watch(const QStringList& folders);

    std::mutex lock_;
    std::condition_variable wake_;
    std::shared_ptr<const Index> index_; // under lock_
    quint64 indexGeneration_ = 0;        // the reading it came from, under lock_
    quint64 readings_ = 0;               // readings started, under lock_
    bool asked_ = false;                 // a background reading is wanted, under lock_
    bool reading_ = false;               // one runs, under lock_
    bool stopping_ = false;              // under lock_
    std::thread reader_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
};

// The folders holding desktop entries ($XDG_DATA_HOME and $XDG_DATA_DIRS
// with "/applications"), most important first.
QStringList searchPaths();

// Name[...] keys to try for the current locale (LC_ALL, LC_MESSAGES, LANG):
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
QStringList currentLanguages();

} // namespace DesktopEntries

} // namespace sagwerk
