#pragma once

#include "stores/UserDefaults.h"

#include <QString>
#include <optional>
#include <vector>

namespace sagwerk::AudioDevices {

struct Device {
    QString id;   // the sound server's name for it
    QString uid;  // stable identity, stored under "microphoneUID"
    QString name; // what the user sees

    bool operator==(const Device&) const = default;
};

inline constexpr const char* microphoneKey = "microphoneUID";

// The sound server's inputs, monitors of outputs left out; empty without a server.
std::vector<Device> inputs();

// The input whose uid is stored under "microphoneUID", if it exists now.
std::optional<Device> selected();

} // namespace sagwerk::AudioDevices
