#include "platform/linux/PulseAudioBackend.h"

#include "platform/CaptureBlocks.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <mutex>

namespace sagwerk {

namespace {

constexpr pa_usec_t answerTimeout = 1000 * 1000;
// While the inputs are watched and the server is away or silent, it is asked
// again this often.
constexpr pa_usec_t retryInterval = 2000 * 1000;
// The server hands over recorded audio about this often, and the capture
// blocks are at least this long: 25 wake-ups a second for the level and
// the file, not 50 or more.
constexpr pa_usec_t fragmentLength = 40 * 1000;
// At a stop, the end of what was said may still be on its way: up to a
// fragment in the device, and what the server has queued. It is waited for,
// but never longer than this: a device that stalls must not hold the stop.
constexpr pa_usec_t tailLimit = 200 * 1000;

class LoopLock final {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

struct StreamState {
    PulseAudioBackend::Impl* owner = nullptr;
    pa_stream* stream = nullptr;
    AudioBackend::Callbacks callbacks;
    std::uint32_t source = PA_INVALID_INDEX;
    int channels = 1;
    double rate = 16000;
    CaptureBlocks blocks{0};
    std::uint64_t received = 0; // bytes taken from the server, holes included
    bool awaitingTail = false;  // finish() waits for more data
    bool live = false;          // handed to the caller: its end is reported from now on
    bool ended = false;         // and only once
};

void reportEnd(StreamState* state, bool lost, const QString& reason) {
    if (!state->live || state->ended)
        return;
    state->ended = true;
    if (lost) {
        if (state->callbacks.onLost)
            state->callbacks.onLost();
    } else if (state->callbacks.onFailed) {
        state->callbacks.onFailed(reason);
    }
}

QString notAnswering() {
    return QStringLiteral("Der Soundserver antwortet nicht.");
}

QString errorText(pa_context* context) {
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

struct PulseAudioBackend::Impl {
    QString server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;     // under the loop lock
    std::vector<StreamState*> streams; // the live ones, under the loop lock
    // One request at a time: a wait gives the loop lock up meanwhile.
    std::mutex requests;

    // The watch of the inputs, all under the loop lock.
    std::function<void()> onInputsChanged;
    pa_time_event* retry = nullptr;
    pa_operation* ping = nullptr; // asks a silent server whether it is back
    bool readyOnce = false;       // the context was ready: its end is news
    bool down = false;            // told (or to tell) that the server is away or silent

    // With the loop lock held: a ready context, connecting when needed.
    bool connect();
    // With the loop lock held: a new context on its way to the server.
    bool startContext();
    void dropContext();
    void announce();
    void armRetry();
    void retryNow();
    // An answer came, or a context got ready: the server is there.
    void answered();
    // With the loop lock held: waits until `done` or the timeout.
    bool wait(const std::function<bool()>& done, pa_usec_t timeout = answerTimeout);
    // Waits for an operation's callbacks; cancels it when the server is too slow.
    bool finish(pa_operation* operation, const std::function<bool()>& done);
};

namespace {

struct Deadline {
    pa_threaded_mainloop* loop;
    bool expired = false;
};

void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->expired = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

void contextStateChanged(pa_context* context, void* userdata) {
    auto* impl = static_cast<PulseAudioBackend::Impl*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        impl->readyOnce = true;
        if (pa_operation* operation =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(operation);
        impl->answered();
    } else if (!PA_CONTEXT_IS_GOOD(state) && impl->readyOnce) {
        // The server went away.
        impl->readyOnce = false;
        impl->down = true;
        impl->announce();
        impl->armRetry();
    }
    pa_threaded_mainloop_signal(impl->loop, 0);
}

void sourceEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
    auto* impl = static_cast<PulseAudioBackend::Impl*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A change is a volume or a stream starting: the list stays the same.
    if (kind == PA_SUBSCRIPTION_EVENT_NEW)
        impl->announce();
    if (kind != PA_SUBSCRIPTION_EVENT_REMOVE)
        return;
    for (StreamState* state : impl->streams)
        if (state->source == index)
            reportEnd(state, true, {});
    impl->announce();
}

void retryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* impl = static_cast<PulseAudioBackend::Impl*>(userdata);
    api->time_free(event);
    impl->retry = nullptr;
    impl->retryNow();
}

void streamStateChanged(pa_stream* stream, void* userdata) {
    auto* state = static_cast<StreamState*>(userdata);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED || now == PA_STREAM_TERMINATED) {
        const int error = pa_context_errno(pa_stream_get_context(stream));
        // A stream that may not move is killed when its source is removed.
        if (now == PA_STREAM_TERMINATED || error == PA_ERR_KILLED)
            reportEnd(state, true, {});
        else
            reportEnd(state, false, QString::fromUtf8(pa_strerror(error)));
    }
    pa_threaded_mainloop_signal(state->owner->loop, 0);
}

void streamReadable(pa_stream* stream, std::size_t, void* userdata) {
    auto* state = static_cast<StreamState*>(userdata);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(state->channels);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // No data with a length is a hole in the stream: skip it.
        if (data && state->callbacks.onBlock && bytes >= frameBytes)
            state->blocks.add(AudioBlock::over(static_cast<const float*>(data), bytes / sizeof(float),
                                               state->channels, state->rate),
                              state->callbacks.onBlock);
        pa_stream_drop(stream);
        state->received += bytes;
    }
    if (state->awaitingTail)
        pa_threaded_mainloop_signal(state->owner->loop, 0);
}

class PulseStream final : public AudioStream {
public:
    PulseStream(PulseAudioBackend::Impl* owner, std::unique_ptr<StreamState> state)
        : owner_(owner)
        , state_(std::move(state)) {}

    bool start(QString* error) override;
    void finish() override;

    ~PulseStream() override {
        // Callbacks run with the loop lock held, so none runs past this point.
        LoopLock lock(owner_->loop);
        // What was gathered still belongs to the recording. A microphone
        // does not pause, so nothing waits long for the rest of its block;
        // a deadline for it would wake the loop's own pipe at every chunk.
        if (state_->callbacks.onBlock)
            state_->blocks.flush(state_->callbacks.onBlock);
        pa_stream* stream = state_->stream;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        std::erase(owner_->streams, state_.get());
    }

private:
    PulseAudioBackend::Impl* owner_;
    std::unique_ptr<StreamState> state_;
};

} // namespace

bool PulseStream::start(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    struct Uncorking {
        pa_threaded_mainloop* loop;
        bool done = false;
        bool succeeded = false;
    } uncorking{owner_->loop};

    std::lock_guard request(owner_->requests);
    LoopLock lock(owner_->loop);
    // The server went away since the stream was opened.
    if (!owner_->context || pa_context_get_state(owner_->context) != PA_CONTEXT_READY ||
        pa_stream_get_state(state_->stream) != PA_STREAM_READY)
        return fail(notAnswering());
    pa_operation* operation = pa_stream_cork(
        state_->stream, 0,
        [](pa_stream*, int success, void* userdata) {
            auto* u = static_cast<Uncorking*>(userdata);
            u->succeeded = success != 0;
            u->done = true;
            pa_threaded_mainloop_signal(u->loop, 0);
        },
        &uncorking);
    if (!owner_->finish(operation, [&] { return uncorking.done; }))
        return fail(notAnswering());
    if (!uncorking.succeeded)
        return fail(errorText(owner_->context));
    return true;
}

void PulseStream::finish() {
    struct Update {
        pa_threaded_mainloop* loop;
        bool done = false;
        bool succeeded = false;
    } update{owner_->loop};

    std::lock_guard request(owner_->requests);
    LoopLock lock(owner_->loop);
    pa_stream* stream = state_->stream;
    if (state_->ended || pa_stream_get_state(stream) != PA_STREAM_READY || pa_stream_is_corked(stream) != 0)
        return;
    // What the device captured until now may not have reached us yet: the
    // device's buffer, the server's queue and the data under way to us.
    // Disconnecting now would lose it.
    pa_operation* operation = pa_stream_update_timing_info(
        stream,
        [](pa_stream*, int success, void* userdata) {
            auto* u = static_cast<Update*>(userdata);
            u->succeeded = success != 0;
            u->done = true;
            pa_threaded_mainloop_signal(u->loop, 0);
        },
        &update);
    if (!operation)
        return;
    // The whole wait, question included, stays within the limit.
    const pa_usec_t begun = pa_rtclock_now();
    const bool answered = owner_->wait([&] { return update.done; }, tailLimit);
    if (!answered)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!answered || !update.succeeded)
        return;
    // Everything the server took from the device until the answer, and what
    // the device itself holds (its latency). The transport's share is left
    // out: an estimate, never audio of its own.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->write_index_corrupt || timing->write_index <= 0)
        return;
    const std::uint64_t due =
        static_cast<std::uint64_t>(timing->write_index) +
        pa_usec_to_bytes(std::min(timing->source_usec, tailLimit), pa_stream_get_sample_spec(stream));
    if (state_->received >= due)
        return;
    state_->awaitingTail = true;
    const pa_usec_t spent = pa_rtclock_now() - begun;
    if (spent < tailLimit)
        owner_->wait(
            [&] {
                return state_->received >= due || state_->ended ||
                       pa_stream_get_state(stream) != PA_STREAM_READY;
            },
            tailLimit - spent);
    state_->awaitingTail = false;
}

bool PulseAudioBackend::Impl::wait(const std::function<bool()>& done, pa_usec_t timeout) {
    if (done())
        return true;
    Deadline deadline{loop};
    pa_time_event* timer =
        pa_context_rttime_new(context, pa_rtclock_now() + timeout, deadlinePassed, &deadline);
    if (!timer)
        return false;
    while (!done() && !deadline.expired)
        pa_threaded_mainloop_wait(loop);
    pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
}

bool PulseAudioBackend::Impl::finish(pa_operation* operation, const std::function<bool()>& done) {
    if (!operation)
        return false;
    const bool answered = wait(done);
    // A cancelled operation never calls back into the caller's gone frame.
    if (!answered) {
        pa_operation_cancel(operation);
        // A silent server: whoever watches hears when it answers again.
        down = true;
        armRetry();
    }
    pa_operation_unref(operation);
    return answered;
}

void PulseAudioBackend::Impl::dropContext() {
    if (ping) {
        pa_operation_cancel(ping);
        pa_operation_unref(ping);
        ping = nullptr;
    }
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    readyOnce = false;
}

bool PulseAudioBackend::Impl::startContext() {
    dropContext();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "sag-werk");
    if (!context)
        return false;
    pa_context_set_state_callback(context, contextStateChanged, this);
    pa_context_set_subscribe_callback(context, sourceEvent, this);
    const QByteArray address = server.toUtf8();
    if (pa_context_connect(context, server.isEmpty() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

bool PulseAudioBackend::Impl::connect() {
    // One on its way (the watch's) is waited for, not started over.
    if (!context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        // Never connected, or the server went away: start afresh.
        if (!startContext()) {
            down = true;
            armRetry();
            return false;
        }
    }
    wait([this] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        dropContext();
        down = true;
        armRetry();
        return false;
    }
    return true;
}

void PulseAudioBackend::Impl::announce() {
    if (onInputsChanged)
        onInputsChanged();
}

void PulseAudioBackend::Impl::answered() {
    if (ping) {
        pa_operation_unref(ping);
        ping = nullptr;
    }
    if (!down)
        return;
    down = false;
    announce();
}

void PulseAudioBackend::Impl::armRetry() {
    if (!onInputsChanged || retry)
        return;
    timeval due{};
    pa_timeval_add(pa_gettimeofday(&due), retryInterval);
    retry = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &due, retryDue,
                                                         this);
}

void PulseAudioBackend::Impl::retryNow() {
    if (!onInputsChanged)
        return;
    const pa_context_state_t state = context ? pa_context_get_state(context) : PA_CONTEXT_UNCONNECTED;
    if (state == PA_CONTEXT_READY) {
        if (!down)
            return;
        // Silent before: one small question, its answer says it is back.
        if (!ping)
            ping = pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info*, void* userdata) {
                    static_cast<PulseAudioBackend::Impl*>(userdata)->answered();
                },
                this);
        armRetry();
        return;
    }
    // Away, or still on its way after a whole interval (a server that does
    // not answer): a new try.
    if (!startContext())
        down = true;
    armRetry();
}

PulseAudioBackend::PulseAudioBackend(QString server)
    : impl_(std::make_unique<Impl>()) {
    impl_->server = std::move(server);
    impl_->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(impl_->loop, "sag-werk.pulse");
    pa_threaded_mainloop_start(impl_->loop);
}

PulseAudioBackend::~PulseAudioBackend() {
    {
        LoopLock lock(impl_->loop);
        impl_->onInputsChanged = nullptr;
        if (impl_->retry)
            pa_threaded_mainloop_get_api(impl_->loop)->time_free(impl_->retry);
        impl_->retry = nullptr;
        impl_->dropContext();
    }
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
}

void PulseAudioBackend::setOnInputsChanged(std::function<void()> changed) {
    LoopLock lock(impl_->loop);
    impl_->onInputsChanged = std::move(changed);
    if (!impl_->onInputsChanged) {
        if (impl_->retry)
            pa_threaded_mainloop_get_api(impl_->loop)->time_free(impl_->retry);
        impl_->retry = nullptr;
        return;
    }
    // The server's notices need a connection: one is started, not waited for.
    if (!impl_->context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(impl_->context))) {
        if (!impl_->startContext())
            impl_->down = true;
        impl_->armRetry();
    } else if (impl_->down || pa_context_get_state(impl_->context) != PA_CONTEXT_READY) {
        impl_->armRetry();
    }
}

std::vector<AudioInput> PulseAudioBackend::inputs() const {
    struct Listing {
        pa_threaded_mainloop* loop;
        std::vector<AudioInput> inputs;
        bool done = false;
    } listing{impl_->loop, {}};

    std::lock_guard request(impl_->requests);
    LoopLock lock(impl_->loop);
    if (!impl_->connect())
        return {};
    auto* operation = pa_context_get_source_info_list(
        impl_->context,
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* l = static_cast<Listing*>(userdata);
            if (eol != 0) {
                l->done = true;
                pa_threaded_mainloop_signal(l->loop, 0);
                return;
            }
            // A monitor only echoes an output.
            if (info->monitor_of_sink != PA_INVALID_INDEX || !info->name || !info->description)
                return;
            l->inputs.push_back({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
        },
        &listing);
    if (!impl_->finish(operation, [&] { return listing.done; }))
        return {};
    return listing.inputs;
}

std::optional<AudioInput> PulseAudioBackend::defaultInput() const {
    struct ServerQuery {
        pa_threaded_mainloop* loop;
        QByteArray source;
        bool done = false;
    } server{impl_->loop, {}};
    struct SourceQuery {
        pa_threaded_mainloop* loop;
        std::optional<AudioInput> input;
        bool done = false;
    } source{impl_->loop, {}};

    std::lock_guard request(impl_->requests);
    LoopLock lock(impl_->loop);
    if (!impl_->connect())
        return std::nullopt;
    auto* operation = pa_context_get_server_info(
        impl_->context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* q = static_cast<ServerQuery*>(userdata);
            if (info && info->default_source_name)
                q->source = info->default_source_name;
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
        },
        &server);
    if (!impl_->finish(operation, [&] { return server.done; }) || server.source.isEmpty())
        return std::nullopt;

    operation = pa_context_get_source_info_by_name(
        impl_->context, server.source.constData(),
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* q = static_cast<SourceQuery*>(userdata);
            if (eol != 0) {
                q->done = true;
                pa_threaded_mainloop_signal(q->loop, 0);
                return;
            }
            // With no microphone left the server may fall back to a monitor: not an input.
            if (info->monitor_of_sink == PA_INVALID_INDEX && info->name && info->description)
                q->input = AudioInput{QString::fromUtf8(info->name), QString::fromUtf8(info->description)};
        },
        &source);
    if (!impl_->finish(operation, [&] { return source.done; }))
        return std::nullopt;
    return source.input;
}

std::unique_ptr<AudioStream> PulseAudioBackend::open(const QString& uid, Callbacks callbacks,
                                                     QString* error) {
    const auto fail = [error](const QString& why) -> std::unique_ptr<AudioStream> {
        if (error)
            *error = why;
        return nullptr;
    };

    std::lock_guard request(impl_->requests);
    LoopLock lock(impl_->loop);
    if (!impl_->connect())
        return fail(notAnswering());

    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 16000, 1};
    pa_stream* stream = pa_stream_new(impl_->context, "Diktat", &format, nullptr);
    if (!stream)
        return fail(errorText(impl_->context));

    auto state = std::make_unique<StreamState>();
    state->owner = impl_.get();
    state->stream = stream;
    state->callbacks = std::move(callbacks);
    state->channels = format.channels;
    state->rate = format.rate;
    state->blocks = CaptureBlocks(pa_usec_to_bytes(fragmentLength, &format) / pa_frame_size(&format));
    pa_stream_set_state_callback(stream, streamStateChanged, state.get());
    pa_stream_set_read_callback(stream, streamReadable, state.get());

    const auto drop = [&] {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    };

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentLength, &format));
    // DONT_MOVE: a vanished source fails the stream instead of the server
    // quietly moving it elsewhere, possibly onto a monitor of an output.
    // Corked: the capture begins with start().
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_START_CORKED);
    const QByteArray source = uid.toUtf8();
    if (pa_stream_connect_record(stream, source.constData(), &attributes, flags) < 0) {
        const QString why = errorText(impl_->context);
        drop();
        return fail(why);
    }
    const bool settled = impl_->wait([stream] {
        const pa_stream_state_t now = pa_stream_get_state(stream);
        return now == PA_STREAM_READY || !PA_STREAM_IS_GOOD(now);
    });
    if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const QString why = settled ? errorText(impl_->context) : notAnswering();
        drop();
        return fail(why);
    }
    state->source = pa_stream_get_device_index(stream);
    state->live = true;
    impl_->streams.push_back(state.get());
    return std::make_unique<PulseStream>(impl_.get(), std::move(state));
}

} // namespace sagwerk
