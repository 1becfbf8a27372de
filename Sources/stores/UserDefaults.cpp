#include "stores/UserDefaults.h"

#include "stores/Paths.h"

#include <QDir>
#include <QFile>

namespace sagwerk {

UserDefaults::UserDefaults(QString path)
    : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    auto parsed = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (parsed.is_object())
        values_ = std::move(parsed);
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

template <>
std::optional<bool> UserDefaults::get<bool>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

template <>
std::optional<std::int64_t> UserDefaults::get<std::int64_t>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

template <>
std::optional<double> UserDefaults::get<double>(const char* key) const {
    auto value = object(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

template <>
std::optional<QString> UserDefaults::get<QString>(const char* key) const {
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
