/*
 * Plays named cue files from one folder through libcanberra. play() checks the file, gives the
 * name a stable id and queues the work; on the queue, playNow() opens the context when needed,
 * cancels that id's sound and plays the file. report() logs each error code once.
 */
#include "platform/linux/CanberraSoundPlayer.h"

#include "platform/SerialQueue.h"
#include "stores/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <canberra.h>

#include <algorithm>
#include <cmath>

namespace sagwerk {

QString CanberraSoundPlayer::defaultFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/sag-werk/sounds"));
}

CanberraSoundPlayer::CanberraSoundPlayer(QString folder)
    : folder_(std::move(folder))
    , queue_(std::make_unique<SerialQueue>("sag-werk.sounds")) {}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    // Destroyed inside sync so the context is used only on the queue; queue_ is then reset
    // explicitly, before the other members go.
    queue_->sync([this] {
        if (context_)
            ca_context_destroy(context_);
        context_ = nullptr;
    });
    queue_.reset();
}

bool CanberraSoundPlayer::play(const QString& name, double volume) {
    const QString path = folder_ + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFileInfo(path).isFile())
        return false;
    // One id per cue, so a cue still playing can be stopped and started anew.
    auto [it, added] = ids_.try_emplace(name, static_cast<std::uint32_t>(ids_.size() + 1));
    const std::uint32_t id = it->second;
    queue_->async([this, path, id, volume] { playNow(path, id, volume); });
    return true;
}

bool CanberraSoundPlayer::open() {
    if (context_)
        return true;
    int error = ca_context_create(&context_);
    if (error == CA_SUCCESS) {
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "sag-werk", CA_PROP_APPLICATION_ID,
                                "sag-werk", nullptr);
        error = ca_context_open(context_);
    }
    // A half-made context is destroyed and context_ cleared, so the next cue tries again from the
    // start.
    if (error != CA_SUCCESS) {
        report(error);
        if (context_)
            ca_context_destroy(context_);
        context_ = nullptr;
        return false;
    }
    return true;
}

void CanberraSoundPlayer::playNow(const QString& path, std::uint32_t id, double volume) {
    if (!open())
        return;
    // Cancelling the id first stops this cue's earlier sound, so a repeated cue restarts rather
    // than overlapping.
    ca_context_cancel(context_, id);
    // libcanberra takes the volume in decibels.
    const QByteArray decibels = QByteArray::number(20.0 * std::log10(std::max(volume, 1e-6)), 'f', 2);
    const QByteArray file = QFile::encodeName(path);
    // The volume is 20·log10(volume) with two decimals: 1.0 gives 0.00, 0.5 gives -6.02, and 0 is
    // clamped to 1e-6, giving -120.00.
    const int error = ca_context_play(context_, id, CA_PROP_MEDIA_FILENAME, file.constData(),
                                      CA_PROP_CANBERRA_VOLUME, decibels.constData(), CA_PROP_MEDIA_ROLE,
                                      "event", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
    if (error == CA_SUCCESS)
        return;
    report(error);
    // The server may have gone: the next cue connects anew.
    if (error == CA_ERROR_DISCONNECTED || error == CA_ERROR_STATE) {
        ca_context_destroy(context_);
        context_ = nullptr;
    }
}

void CanberraSoundPlayer::report(int error) {
    // insert fails for a code already in reported_, so each code is logged only once.
    if (!reported_.insert(error).second)
        return;
    SystemLog::write(QStringLiteral("sag-werk: Signalton nicht abspielbar: ") +
                     QString::fromUtf8(ca_strerror(error)));
}

} // namespace sagwerk
