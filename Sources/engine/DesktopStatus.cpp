/*
 * Keeps one process-wide snapshot of the input devices and the microphone, accessibility and
 * input-monitoring permissions. latest() asks synchronously only when nothing is cached or
 * pending; refresh() asks on the scheduler's background thread and posts the answer to the main
 * loop, where take() drops answers from an older generation, runs one more ask if a refresh
 * arrived meanwhile, and emits changed() only on a difference. watch() and unwatch() count
 * watchers so change callbacks are hooked only while someone watches.
 */
#include "engine/DesktopStatus.h"

#include "platform/AudioCapture.h"
#include "platform/Platform.h"
#include "stores/Scheduler.h"

namespace sagwerk {

DesktopStatus& DesktopStatus::shared() {
    // Lives as long as the process, like the stores.
    static DesktopStatus* const status = new DesktopStatus;
    return *status;
}

DesktopStatus::Answers DesktopStatus::ask() {
    Answers answers;
    answers.microphones = AudioDevices::inputs();
    const PermissionProbe* probe = platform().permissions;
    // Without a permission probe, the microphone reads as Denied and the other two answers as
    // false.
    answers.microphone = probe ? probe->microphone() : MicrophoneAuthorization::Denied;
    answers.accessibility = probe && probe->accessibilityTrusted();
    answers.inputMonitoring = probe && probe->inputMonitoringAvailable();
    return answers;
}

const DesktopStatus::Answers& DesktopStatus::latest() {
    if (!answers_ && !asking_)
        answers_ = ask();
    // With an ask pending and nothing cached, this returns unknown_ rather than blocking.
    return answers_ ? *answers_ : unknown_;
}

void DesktopStatus::refresh() {
    if (asking_) {
        // The answer on its way may predate what prompted this.
        again_ = true;
        return;
    }
    Scheduler* scheduler = platform().scheduler;
    if (!scheduler)
        return;
    asking_ = true;
    scheduler->background([scheduler, generation = generation_] {
        Answers answers = ask();
        scheduler->post([generation, answers = std::move(answers)]() mutable {
            shared().take(generation, std::move(answers));
        });
    });
}

void DesktopStatus::take(quint64 generation, Answers answers) {
    // An answer asked before reset() carries an older generation and is dropped.
    if (generation != generation_)
        return;
    asking_ = false;
    const bool differs = !answers_ || *answers_ != answers;
    answers_ = std::move(answers);
    // Any number of refresh calls during one ask lead to a single new ask.
    if (std::exchange(again_, false))
        refresh();
    if (differs)
        emit changed();
}

void DesktopStatus::listen(bool on) {
    if (AudioBackend* audio = platform().audio) {
        // The sound server tells on its own thread: the question is asked from here.
        audio->setOnInputsChanged(on ? std::function<void()>([] {
            QMetaObject::invokeMethod(
                &shared(), [] { shared().refresh(); }, Qt::QueuedConnection);
        })
                                     : std::function<void()>());
    }
    if (PermissionProbe* probe = platform().permissions)
        probe->setOnChange(on ? std::function<void()>([] { shared().refresh(); }) : std::function<void()>());
}

void DesktopStatus::watch() {
    if (watchers_++ == 0)
        listen(true);
    refresh();
}

void DesktopStatus::unwatch() {
    // An unwatch call with no watchers left changes nothing.
    if (watchers_ > 0 && --watchers_ == 0)
        listen(false);
}

void DesktopStatus::reset() {
    ++generation_;
    answers_.reset();
    asking_ = false;
    again_ = false;
    if (watchers_ > 0)
        listen(true);
}

} // namespace sagwerk
