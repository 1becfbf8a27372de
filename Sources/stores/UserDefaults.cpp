#include "stores/UserDefaults.h"

#include "stores/Paths.h"

#include <QDir>
#include <QFile>

namespace sagwerk {

namespace {

// No setting nests deeper than a list of small objects. Copying and writing
// a value recurses once per level, so a hand-made file nested tens of
// thousands of levels deep would overflow the stack (and write in quadratic
// time); such a file is refused like any other unreadable one.
constexpr int maxNesting = 8;

struct TooDeep {};

// The file's object; none when it is unreadable.
std::optional<nlohmann::json> parseFile(const std::string& text) {
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth > maxNesting)
            throw TooDeep{};
        return true;
    };
    try {
        auto parsed = nlohmann::json::parse(text, limitDepth, false);
        if (parsed.is_object())
            return parsed;
    } catch (const TooDeep&) {
    }
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(QString path)
    : path_(std::move(path)) {
    Paths::removeStaleTemporaries(path_);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (auto parsed = parseFile(file.readAll().toStdString()))
        values_ = std::move(*parsed);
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
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    save();
}

void UserDefaults::remove(const char* key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    save();
}

void UserDefaults::clear() {
    std::lock_guard lock(mutex_);
    values_ = nlohmann::json::object();
    QFile::remove(path_);
}

void UserDefaults::save() const {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    Paths::writeAtomically(path_, QByteArray::fromStdString(values_.dump(2)));
}

} // namespace sagwerk
