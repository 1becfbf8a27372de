#pragma once

#include "platform/SoundPlayer.h"

#include <QString>

#include <map>
#include <memory>
#include <set>

struct ca_context;

namespace sagwerk {

class SerialQueue;

// The cue sounds: "<name>.wav" from a folder, played through libcanberra on
// the sound server. All of libcanberra runs on a queue of its own, so a slow
// or missing sound server never holds up the caller.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    // <the program's folder>/../share/sag-werk/sounds: the installed layout,
    // and the build tree's, which copies the cues there.
    static QString defaultFolder();

    explicit CanberraSoundPlayer(QString folder = defaultFolder());
    // Lets the cues still queued start, then closes the connection.
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    // False when there is no such file; playing itself is reported only in
    // the system log, once per kind of failure.
    bool play(const QString& name, double volume) override;

private:
    // On the queue.
    bool open();
    void playNow(const QString& path, std::uint32_t id, double volume);
    void report(int error);

    QString folder_;
    // Only on the queue from here on.
    ca_context* context_ = nullptr;
    std::set<int> reported_;
    std::map<QString, std::uint32_t> ids_; // main thread
    std::unique_ptr<SerialQueue> queue_;   // last: it ends first
};

} // namespace sagwerk
