#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace sagwerk {

// A user-defaults key, declared once with its type and default next to the
// code that owns it.
template <typename T> struct Setting {
    const char* key;
    T fallback;
};

// The user-defaults store: a typed JSON object in a file that keeps Bool,
// String and number apart, so "stored, but not a Bool" stays observable.
// Every change is written through at once, over what the file holds by then,
// so keys edited by hand meanwhile keep the user's values. A file that does
// not decode is kept aside as defaults.defekt.json and logged, never written
// over unkept. Safe from any thread.
class UserDefaults final {
public:
    explicit UserDefaults(QString path);

    // $XDG_CONFIG_HOME/sag-werk/defaults.json.
    static UserDefaults& standard();

    // The stored value when it has type T, else none.
    template <typename T> std::optional<T> get(const char* key) const;

    // The stored value when it has type T, else the setting's default.
    template <typename T> T value(const Setting<T>& setting) const {
        return get<T>(setting.key).value_or(setting.fallback);
    }

    // The raw stored value, whatever its type; none when absent.
    std::optional<nlohmann::json> object(const char* key) const;

    void set(const char* key, nlohmann::json value);
    void remove(const char* key);

    QString path() const { return path_; }

    // Forgets everything in memory and on disk (tests).
    void clear();

private:
    // What the file holds: its object (empty when the file is missing), none
    // when it cannot be used; and whether writing over it loses nothing.
    struct OnDisk {
        std::optional<nlohmann::json> values;
        bool mayWrite = true;
    };
    OnDisk readFile();
    void complain(const QString& line);
    // The one way to write: take up the file, change, save.
    void edit(const std::function<void(nlohmann::json&)>& change);
    bool save() const;

    QString path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // As the file held it when last read or written; keys whose value
    // differs from it are this process's changes not yet on disk.
    nlohmann::json onDisk_ = nlohmann::json::object();
    QString lastComplaint_;
};

template <> std::optional<bool> UserDefaults::get<bool>(const char* key) const;
template <> std::optional<std::int64_t> UserDefaults::get<std::int64_t>(const char* key) const;
template <> std::optional<double> UserDefaults::get<double>(const char* key) const;
template <> std::optional<QString> UserDefaults::get<QString>(const char* key) const;

} // namespace sagwerk
