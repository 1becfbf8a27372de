#pragma once

#include <QString>
#include <variant>

namespace sagwerk {

// An error of the recording and recognition code: a German message for the
// user and a short printed form for the logs (the case name, with its value).
struct EngineError {
    QString printed; // e.g. "badResponse(500)"
    QString message; // e.g. "Der Sprachserver hat mit Fehler 500 geantwortet."

    bool operator==(const EngineError&) const = default;
};

// A value or the error that prevented it.
template <typename T> using Result = std::variant<T, EngineError>;

} // namespace sagwerk
