#include "stores/HistoryStore.h"

#include "stores/Paths.h"
#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk {

namespace {

using nlohmann::json;

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The canonical 8-4-4-4-12 form only, in either case; QUuid alone would also
// take braces.
std::optional<QUuid> parseUuid(const std::string& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    return QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
}

QString toQString(const json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Absent and null both mean none; anything else must be a string.
bool optionalString(const json& object, const char* key, std::optional<QString>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = toQString(*it);
    return true;
}

// Every text of the canonical 8-4-4-4-12 form, in either case, wherever it
// stands.
std::vector<QUuid> mentionedIds(const QByteArray& data) {
    std::vector<QUuid> ids;
    constexpr qsizetype length = 36;
    for (qsizetype i = 0; i + length <= data.size(); ++i) {
        // Quick test before the whole pattern: a hyphen where the first one belongs.
        if (data[i + 8] != '-')
            continue;
        if (i > 0 && std::isxdigit(static_cast<unsigned char>(data[i - 1])))
            continue;
        if (const auto id = parseUuid(std::string(data.constData() + i, length))) {
            ids.push_back(*id);
            i += length - 1;
        }
    }
    return ids;
}

// Recordings and what a write of one leaves behind when killed: the entry's
// id in either case, ".wav", and perhaps the temporary suffix ".XXXXXX".
bool isRecordingName(const char* name) {
    const std::string_view text(name);
    if (text.size() < 40 || !parseUuid(std::string(text.substr(0, 36))) || text.substr(36, 4) != ".wav")
        return false;
    const std::string_view rest = text.substr(40);
    if (rest.empty())
        return true;
    return rest.size() == 7 && rest[0] == '.' && std::all_of(rest.begin() + 1, rest.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c));
           });
}

// Moves a recording into the audio folder (`folder`, open); across file
// systems (the temporary folder may be on another one) it copies and then
// deletes the original.
bool moveFile(const QString& from, int folder, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray name = QFile::encodeName(QFileInfo(to).fileName());
    if (::renameat(AT_FDCWD, source.constData(), folder, name.constData()) == 0) {
        ::fchmodat(folder, name.constData(), 0600, 0);
        return true;
    }
    if (errno != EXDEV)
        return false;
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();
    if (!Paths::writeAtomically(to, data, 0600))
        return false;
    QFile::remove(from);
    return true;
}

} // namespace

HistoryStore::HistoryStore(const QString& directory, QObject* parent)
    : QObject(parent)
    , directory_(directory) {
    StoreFiles::removeStaleTemporaries(url());
    const StoreFiles::Contents contents = StoreFiles::read(url());
    std::optional<std::vector<Entry>> loaded;
    if (contents.data)
        loaded = decode(*contents.data);
    if (loaded) {
        entries_ = std::move(*loaded);
    } else if (contents.exists && !StoreFiles::keepBroken(url(), contents, QStringLiteral("fehlerhaft"))) {
        // The entries are lost with the file, not their recordings: with no
        // copy of the file to name them, the clean-up would delete them.
        return;
    }
    removeOrphans();
}

HistoryStore& HistoryStore::shared() {
    // Lives as long as the process; never destroyed after the application object.
    static HistoryStore* const store = new HistoryStore(Paths::dataDirectory());
    return *store;
}

bool HistoryStore::keepAudio() {
    return UserDefaults::standard().value(keepAudioSetting);
}

QString HistoryStore::url() const {
    return directory_ + QStringLiteral("/history.json");
}

QString HistoryStore::audioDirectory() const {
    return directory_ + QStringLiteral("/audio");
}

QString HistoryStore::audioPath(const QUuid& id) const {
    return audioDirectory() + QLatin1Char('/') + uuidText(id) + QStringLiteral(".wav");
}

void HistoryStore::add(const QString& text, const std::optional<QString>& raw,
                       const std::optional<QString>& error, const std::optional<QString>& audio) {
    Entry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), text, raw, error, std::nullopt};
    if (audio) {
        if (error || keepAudio()) {
            // An "audio" that is a link or a file keeps nothing (see removeOrphans).
            const int folder =
                Paths::ensurePrivateFolder(directory_) ? Paths::openPlainFolder(audioDirectory(), true) : -1;
            entry.hasAudio = folder >= 0 && moveFile(*audio, folder, audioPath(entry.id));
            if (folder >= 0)
                ::close(folder);
            // Not kept (a full or read-only data folder): the user's speech
            // must not stay behind in the temporary folder either.
            if (!*entry.hasAudio)
                QFile::remove(*audio);
        } else {
            QFile::remove(*audio);
        }
    }
    entries_.insert(entries_.begin(), std::move(entry));
    std::vector<QUuid> dropped;
    if (entries_.size() > capacity) {
        // Dropped entries take their recordings along, whatever hasAudio says.
        for (auto it = entries_.begin() + capacity; it != entries_.end(); ++it)
            dropped.push_back(it->id);
        entries_.resize(capacity);
    }
    emit entriesChanged();
    saveThenDeleteAudio(dropped);
}

void HistoryStore::update(const QUuid& id, const QString& text, const std::optional<QString>& raw,
                          const std::optional<QString>& error) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end())
        return;
    it->text = text;
    it->raw = raw;
    it->error = error;
    emit entriesChanged();
    save();
}

void HistoryStore::remove(const QUuid& id) {
    const auto matches = [&](const Entry& e) { return e.id == id; };
    std::vector<QUuid> dropped;
    if (std::any_of(entries_.begin(), entries_.end(), matches)) {
        dropped.push_back(id);
        std::erase_if(entries_, matches);
        emit entriesChanged();
    }
    saveThenDeleteAudio(dropped);
}

void HistoryStore::clear() {
    std::vector<QUuid> dropped;
    for (const Entry& entry : entries_)
        dropped.push_back(entry.id);
    entries_.clear();
    emit entriesChanged();
    saveThenDeleteAudio(dropped);
}

std::optional<QString> HistoryStore::audioURL(const Entry& entry) const {
    if (entry.hasAudio != true || !audioFolderIsPlain())
        return std::nullopt;
    const QString path = audioPath(entry.id);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> HistoryStore::lastText() const {
    for (const Entry& entry : entries_) {
        if (!entry.error && !entry.text.isEmpty())
            return entry.text;
    }
    return std::nullopt;
}

void HistoryStore::setBusy(const QUuid& id, bool busy) {
    const bool changed = busy ? busy_.insert(id).second : busy_.erase(id) > 0;
    if (changed)
        emit busyChanged();
}

QByteArray HistoryStore::encode(const std::vector<Entry>& entries) {
    json array = json::array();
    for (const Entry& entry : entries) {
        json object = {
            {"id", uuidText(entry.id).toStdString()},
            {"date", StoreFiles::referenceSeconds(entry.date)},
            {"text", entry.text.toStdString()},
        };
        if (entry.raw)
            object["raw"] = entry.raw->toStdString();
        if (entry.error)
            object["error"] = entry.error->toStdString();
        if (entry.hasAudio)
            object["hasAudio"] = *entry.hasAudio;
        array.push_back(std::move(object));
    }
    return QByteArray::fromStdString(array.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<std::vector<HistoryEntry>> HistoryStore::decode(const QByteArray& data) {
    // Entries past the capacity are skipped while parsing, unchecked: a
    // history.json of thousands of entries costs no more than one of 20.
    std::size_t elements = 0;
    const json::parser_callback_t newestOnly = [&elements](int depth, json::parse_event_t event, json&) {
        if (depth != 1 || (event != json::parse_event_t::object_start &&
                           event != json::parse_event_t::array_start && event != json::parse_event_t::value))
            return true;
        return elements++ < capacity;
    };
    const json parsed = json::parse(data.begin(), data.end(), newestOnly, false);
    if (!parsed.is_array())
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(parsed.size());
    for (const json& object : parsed) {
        if (!object.is_object())
            return std::nullopt;
        const auto id = object.find("id");
        const auto date = object.find("date");
        const auto text = object.find("text");
        if (id == object.end() || !id->is_string() || date == object.end() || !date->is_number() ||
            text == object.end() || !text->is_string())
            return std::nullopt;
        Entry entry;
        const auto uuid = parseUuid(id->get<std::string>());
        const auto when = StoreFiles::dateFromReferenceSeconds(date->get<double>());
        if (!uuid || !when)
            return std::nullopt;
        entry.id = *uuid;
        entry.date = *when;
        entry.text = toQString(*text);
        if (!optionalString(object, "raw", entry.raw) || !optionalString(object, "error", entry.error))
            return std::nullopt;
        const auto hasAudio = object.find("hasAudio");
        if (hasAudio != object.end() && !hasAudio->is_null()) {
            if (!hasAudio->is_boolean())
                return std::nullopt;
            entry.hasAudio = hasAudio->get<bool>();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void HistoryStore::removeOrphans() {
    std::set<std::string> owned;
    for (const Entry& entry : entries_)
        owned.insert((uuidText(entry.id) + QStringLiteral(".wav")).toStdString());
    // A history kept aside because it did not decode still owns its
    // recordings: the user may repair it. It may be anything from a slip in
    // one entry to no JSON at all, so every id-like text in it counts.
    for (const QString& copy : StoreFiles::keptCopies(url())) {
        const StoreFiles::Contents contents = StoreFiles::read(copy);
        if (!contents.data) {
            // What it names is unknown: nothing may go.
            SystemLog::write(QStringLiteral("sag-werk: %1 nicht lesbar; Aufnahmen bleiben alle").arg(copy));
            return;
        }
        for (const QUuid& id : mentionedIds(*contents.data))
            owned.insert((uuidText(id) + QStringLiteral(".wav")).toStdString());
    }
    const int folder = Paths::openPlainFolder(audioDirectory());
    if (folder < 0) {
        const int why = errno;
        // A link or a file where the folder belongs is left as it is, and no
        // recording is kept through it (add and audioURL check again).
        if (why == ELOOP || why == ENOTDIR)
            SystemLog::write(QStringLiteral("sag-werk: %1 ist kein Ordner; Aufnahmen werden nicht behalten")
                                 .arg(audioDirectory()));
        else if (why != ENOENT)
            SystemLog::write(QStringLiteral("sag-werk: %1 nicht lesbar: %2")
                                 .arg(audioDirectory(), QString::fromLocal8Bit(std::strerror(why))));
        return;
    }
    DIR* listing = ::fdopendir(folder); // owns the descriptor from here on
    if (!listing) {
        ::close(folder);
        return;
    }
    // Only regular files named like recordings: whatever else lies there is
    // not ours to delete, and nothing is followed.
    while (const dirent* item = ::readdir(listing)) {
        if (!isRecordingName(item->d_name) || owned.contains(item->d_name))
            continue;
        struct stat info {};
        if (::fstatat(folder, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folder, item->d_name, 0);
    }
    ::closedir(listing);
}

bool HistoryStore::audioFolderIsPlain() const {
    struct stat info {};
    return ::lstat(QFile::encodeName(audioDirectory()).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<QByteArray> HistoryStore::encoded() const {
    Paths::ensurePrivateFolder(directory_);
    try {
        return encode(entries_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void HistoryStore::save() const {
    if (const auto data = encoded())
        StoreFiles::save(write(*data, {}));
}

StoreFiles::Write HistoryStore::write(const QByteArray& data, std::function<void()> afterWrite) const {
    return {url(),
            data,
            0600,
            std::move(afterWrite),
            [](const QByteArray& onDisk) { return decode(onDisk).has_value(); },
            {}};
}

void HistoryStore::saveThenDeleteAudio(const std::vector<QUuid>& dropped) {
    // A recording goes only once no saved history lists it any more; were it
    // deleted first, a kill in between would leave an entry without its
    // recording. A recording left behind is an orphan at the next start.
    const auto data = encoded();
    if (!data)
        return;
    QList<QByteArray> names;
    for (const QUuid& id : dropped)
        names << QFile::encodeName(QFileInfo(audioPath(id)).fileName());
    StoreFiles::save(write(*data, [folder = audioDirectory(), names] {
        if (names.isEmpty())
            return;
        const int fd = Paths::openPlainFolder(folder);
        if (fd < 0)
            return;
        for (const QByteArray& name : names)
            ::unlinkat(fd, name.constData(), 0);
        ::close(fd);
    }));
}

} // namespace sagwerk
