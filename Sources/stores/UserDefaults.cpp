/*
 * Persists a JSON object of settings in one file under a mutex. Reads copy from values_, and every
 * write goes through edit. edit rereads the file, merges in this process's unsaved changes tracked
 * against onDisk_, applies the change and saves atomically. An unreadable or malformed file is
 * logged once. It is then either kept aside and overwritten, or left alone while writes stay in
 * memory.
 */
#include "stores/UserDefaults.h"

#include "stores/Paths.h"
#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sagwerk {

namespace {

// No setting nests deeper than a list of small objects. Copying and writing
// a value recurses once per level, so a hand-made file nested tens of
// thousands of levels deep would overflow the stack (and write in quadratic
// time); such a file is refused like any other unreadable one.
constexpr int maxNesting = 8;

struct TooDeep {};

// The file's object, or why it is unusable.
std::optional<nlohmann::json> parseFile(const QByteArray& text, QString& complaint) {
    // Runs for every parse event; throwing TooDeep from an opening bracket past maxNesting aborts
    // the parse, and returning true keeps every value.
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth > maxNesting)
            throw TooDeep{};
        return true;
    };
    try {
        auto parsed = nlohmann::json::parse(text.begin(), text.end(), limitDepth);
        if (parsed.is_object())
            return parsed;
        complaint = QStringLiteral("kein JSON-Objekt");
    } catch (const TooDeep&) {
        complaint = QStringLiteral("tiefer als %1 Ebenen verschachtelt").arg(maxNesting);
    } catch (const nlohmann::json::exception& error) {
        // Without the library's "[json.exception.parse_error.101] ".
        complaint = QString::fromUtf8(error.what()).section(QLatin1Char(']'), 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(QString path)
    : path_(std::move(path)) {
    // readFile updates lastComplaint_, so it runs under the lock; an unusable file leaves values_
    // and onDisk_ empty.
    StoreFiles::removeStaleTemporaries(path_);
    std::lock_guard lock(mutex_);
    if (auto values = readFile().values) {
        values_ = std::move(*values);
        onDisk_ = values_;
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(Paths::settingsDirectory() + QStringLiteral("/defaults.json"));
    return defaults;
}

std::optional<nlohmann::json> UserDefaults::object(const char* key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    // Returns a copy, so the caller holds no reference into values_ after the lock is released.
    return *it;
}

template <> std::optional<bool> UserDefaults::get<bool>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

template <> std::optional<std::int64_t> UserDefaults::get<std::int64_t>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

// is_number accepts integers too, so an integer setting also reads as a double, but a fractional
// one never reads as std::int64_t.
template <> std::optional<double> UserDefaults::get<double>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

template <> std::optional<QString> UserDefaults::get<QString>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

void UserDefaults::set(const char* key, nlohmann::json value) {
    edit([&](nlohmann::json& values) { values[key] = std::move(value); });
}

void UserDefaults::remove(const char* key) {
    edit([&](nlohmann::json& values) { values.erase(key); });
}

void UserDefaults::clear() {
    std::lock_guard lock(mutex_);
    values_ = nlohmann::json::object();
    onDisk_ = nlohmann::json::object();
    lastComplaint_.clear();
    // A failed removal is ignored; the next edit would find the file and its values again.
    QFile::remove(path_);
}

UserDefaults::OnDisk UserDefaults::readFile() {
    const QString name = QFileInfo(path_).fileName();
    const StoreFiles::Contents contents = StoreFiles::read(path_);
    if (!contents.exists)
        return {nlohmann::json::object(), true};
    if (!contents.data) {
        complain(QStringLiteral("sag-werk: %1 nicht lesbar: %2; Einstellungen werden nicht gespeichert")
                     .arg(name, contents.error));
        return {std::nullopt, false};
    }
    QString complaint;
    if (auto values = parseFile(*contents.data, complaint)) {
        lastComplaint_.clear();
        return {std::move(values), true};
    }
    if (const auto kept = StoreFiles::keepAside(path_, *contents.data)) {
        complain(QStringLiteral("sag-werk: %1 fehlerhaft: %2; behalten als %3").arg(name, complaint, *kept));
        // The bad content survives in the kept copy, so overwriting the original loses nothing.
        return {std::nullopt, true};
    }
    complain(QStringLiteral("sag-werk: %1 fehlerhaft: %2; keine Kopie möglich, Einstellungen werden nicht "
                            "gespeichert")
                 .arg(name, complaint));
    // Neither usable nor kept: edit applies changes in memory only.
    return {std::nullopt, false};
}

// One line per defect: every later write meets the same file until it is fixed.
void UserDefaults::complain(const QString& line) {
    // The same message as last time is logged once; a successful parse clears lastComplaint_, so a
    // recurrence is logged again.
    if (line == lastComplaint_)
        return;
    lastComplaint_ = line;
    SystemLog::write(line);
}

void UserDefaults::edit(const std::function<void(nlohmann::json&)>& change) {
    std::lock_guard lock(mutex_);
    OnDisk disk = readFile();
    if (disk.values) {
        // The file's keys as they are now, except those this process changed
        // and could not write yet.
        nlohmann::json fresh = *disk.values;
        // Example: onDisk_ {a:1,b:2}, values_ {a:5,b:2,c:3}, file now {a:1,b:9,d:4}. Here a and c
        // differ from onDisk_ and override, b keeps the file's 9, and d stays, giving
        // {a:5,b:9,c:3,d:4}.
        for (const auto& [key, value] : values_.items()) {
            const auto written = onDisk_.find(key);
            if (written == onDisk_.end() || *written != value)
                fresh[key] = value;
        }
        // A key this process removed since the last read or write is removed from the fresh copy
        // too, even if the file still has it.
        for (const auto& [key, value] : onDisk_.items())
            if (!values_.contains(key))
                fresh.erase(key);
        onDisk_ = std::move(*disk.values);
        values_ = std::move(fresh);
    }
    // When the file was unusable, the change applies to values_ as it stands, without a merge.
    change(values_);
    // onDisk_ only advances on a successful save, so a failed write stays a pending change and is
    // merged again on the next edit.
    if (disk.mayWrite && save())
        onDisk_ = values_;
}

bool UserDefaults::save() const {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return Paths::writeAtomically(path_, QByteArray::fromStdString(values_.dump(2)));
}

} // namespace sagwerk
