/*
 * Plays kept recordings through one libcanberra context made in the constructor; without that
 * context, play reports failure and stop does nothing. Each play first cancels the one running,
 * since all share one id, then hands the file's absolute path and name to the sound server, which
 * reads the file itself.
 */
#include "platform/linux/CanberraRecordingPlayer.h"

#include <QFileInfo>

#include <canberra.h>

namespace sagwerk {

namespace {
// Every playback uses this id, so cancelling it stops whichever plays.
constexpr std::uint32_t playbackId = 1;
} // namespace

struct CanberraRecordingPlayer::Impl {
    ca_context* context = nullptr;
};

CanberraRecordingPlayer::CanberraRecordingPlayer()
    : impl_(std::make_unique<Impl>()) {
    if (ca_context_create(&impl_->context) != CA_SUCCESS) {
        // A failed create leaves the context null, which play, stop and the destructor check.
        impl_->context = nullptr;
        return;
    }
    ca_context_change_props(impl_->context, CA_PROP_APPLICATION_NAME, "sag-werk", CA_PROP_APPLICATION_ID,
                            "sag-werk", nullptr);
}

CanberraRecordingPlayer::~CanberraRecordingPlayer() {
    if (impl_->context)
        ca_context_destroy(impl_->context);
}

bool CanberraRecordingPlayer::play(const QString& path) {
    // Cancelling first makes a new recording replace the playing one instead of overlapping it.
    stop();
    if (!impl_->context)
        return false;
    // Made absolute because the sound server, not this process, opens the file.
    const QByteArray file = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    // Not an event sound: the desktop's switch for event sounds must not mute it.
    return ca_context_play(impl_->context, playbackId, CA_PROP_MEDIA_FILENAME, file.constData(),
                           CA_PROP_MEDIA_NAME, name.constData(), CA_PROP_MEDIA_ROLE, "production",
                           CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr) == CA_SUCCESS;
}

void CanberraRecordingPlayer::stop() {
    if (impl_->context)
        ca_context_cancel(impl_->context, playbackId);
}

} // namespace sagwerk
