/*
 * Lists the sound server's inputs as Devices and finds the one whose uid the user stored, looking
 * it up afresh on each call, so a vanished input yields none.
 */
#include "engine/AudioDevices.h"

#include "platform/AudioCapture.h"
#include "platform/Platform.h"

namespace sagwerk::AudioDevices {

std::vector<Device> inputs() {
    std::vector<Device> devices;
    if (!platform().audio)
        return devices;
    for (const AudioInput& input : platform().audio->inputs())
        devices.push_back({input.uid, input.uid, input.name});
    return devices;
}

std::optional<Device> selected() {
    const auto uid = UserDefaults::standard().get<QString>(microphoneKey);
    if (!uid)
        return std::nullopt;
    for (Device& device : inputs())
        if (device.uid == *uid)
            return device;
    return std::nullopt;
}

} // namespace sagwerk::AudioDevices
