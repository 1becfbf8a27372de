/*
 * Reads one X selection on a worker thread with its own X connection: the owner is asked for
 * TARGETS, plan keeps one target per MIME type, and each chosen target is converted in turn. Each
 * conversion is bounded by a byte budget, a silence limit that restarts with every event, and a
 * deadline for the whole read. The worker reports through offered, kept, refused, leftOut and end,
 * which share state under mutex_. take stops the worker through stop_ and the eventfd wake, closes
 * the read and returns what arrived, what is missing and why.
 */
#include "platform/linux/X11SelectionRead.h"

#include "platform/TaskGroup.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace sagwerk {

namespace {

using Clock = std::chrono::steady_clock;

// A property is read in parts of this many 32-bit units (4 MiB), so a large
// answer never sits in a reply and in its copy at once.
constexpr std::uint32_t partUnits = 1u << 20;

// xcb allocates replies and events with malloc, so a Reply releases them with free.
template <typename T> struct Free {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free<T>>;

// Turns a count of seconds such as 0.25 into steady-clock ticks; duration_cast truncates any
// fraction of a tick.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

} // namespace

// Targets that are not data. The X11 housekeeping targets and Qt's own image
// type would make the clipboard grow with every round; asking for DELETE,
// INSERT_SELECTION or INSERT_PROPERTY makes the owner act (delete its
// selection, insert into ours); the others hand out ids of server resources
// (pixmaps, windows, colours), meaningless once we serve them ourselves.
bool isRestorableTarget(const QString& target) {
    static constexpr const char* skipped[] = {
        "TARGETS",
        "MULTIPLE",
        "TIMESTAMP",
        "SAVE_TARGETS",
        "application/x-qt-image",
        "DELETE",
        "INSERT_SELECTION",
        "INSERT_PROPERTY",
        "PIXMAP",
        "BITMAP",
        "DRAWABLE",
        "WINDOW",
        "CLIENT_WINDOW",
        "COLORMAP",
        "BACKGROUND",
        "FOREGROUND",
        "PIXEL",
        "CURSOR",
        "FONT",
        "VISUALID",
    };
    // True only when the target matches no listed name exactly; the comparison is case-sensitive.
    return std::none_of(std::begin(skipped), std::end(skipped),
                        [&](const char* name) { return target == QLatin1String(name); });
}

// Yields one Step per type, in the order each type first appears. For offered targets STRING,
// TARGETS, UTF8_STRING and image/png: TARGETS is skipped, STRING gives text/plain at rank 2,
// UTF8_STRING replaces that step in place at rank 0, and image/png keeps its own name at rank 0.
std::vector<X11SelectionRead::Step> X11SelectionRead::plan(const QList<QByteArray>& targets) {
    // Qt reads "text/plain" from the first of these the owner offers, and
    // "text/uri-list" from Mozilla's list when the owner has no other.
    struct Alias {
        const char* target;
        const char* type;
        int rank;
        Conversion conversion;
    };
    static constexpr Alias aliases[] = {
        {"UTF8_STRING", "text/plain", 0, Conversion::none},
        {"TEXT", "text/plain", 1, Conversion::latin1},
        {"STRING", "text/plain", 2, Conversion::latin1},
        {"text/plain", "text/plain", 3, Conversion::none},
        {"text/uri-list", "text/uri-list", 0, Conversion::none},
        {"text/x-moz-url", "text/uri-list", 1, Conversion::mozUrl},
    };
    std::vector<Step> steps;
    // Parallel to steps: ranks[i] is the rank of steps[i].
    std::vector<int> ranks;
    for (const QByteArray& target : targets) {
        const QString name = QString::fromLatin1(target);
        // An empty name comes from an atom whose name could not be fetched.
        if (name.isEmpty() || !isRestorableTarget(name))
            continue;
        Step step{name, target, Conversion::none};
        int rank = 0;
        // Alias targets are all distinct, so at most one alias matches and the loop needs no
        // break.
        for (const Alias& alias : aliases) {
            if (target == alias.target) {
                step.type = QLatin1String(alias.type);
                step.conversion = alias.conversion;
                rank = alias.rank;
            }
        }
        const auto same = std::find_if(steps.begin(), steps.end(),
                                       [&](const Step& earlier) { return earlier.type == step.type; });
        if (same == steps.end()) {
            steps.push_back(step);
            ranks.push_back(rank);
            continue;
        }
        // The distance from the start of steps is also the index into ranks.
        int& earlierRank = ranks[static_cast<std::size_t>(same - steps.begin())];
        // Strictly lower only: on a tie, such as a target listed twice, the earlier step stays.
        if (rank < earlierRank) {
            *same = step;
            earlierRank = rank;
        }
    }
    return steps;
}

QByteArray X11SelectionRead::convert(const QByteArray& bytes, Conversion conversion) {
    switch (conversion) {
    case Conversion::none:
        return bytes;
    case Conversion::latin1:
        // Each byte is read as one Latin-1 character and re-encoded, so 0xE9 becomes the two bytes
        // 0xC3 0xA9.
        return QString::fromLatin1(bytes).toUtf8();
    case Conversion::mozUrl:
        // UTF-16 "<url>\n<title>"; the URL is all a URL list holds.
        if (bytes.size() > 1 && bytes.at(1) == 0) {
            const QString text =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
            return text.section(QLatin1Char('\n'), 0, 0).toLatin1();
        }
        return bytes;
    }
    // Reached only for a value outside the enumerators.
    return bytes;
}

// Returns an earlier kept array with identical bytes, so the two entries share one buffer; kept
// then sees the matching data pointer and does not count those bytes against the budget a second
// time.
QByteArray X11SelectionRead::shareEqual(const ClipboardSnapshot& kept, const QByteArray& bytes) {
    for (const auto& [type, earlier] : kept) {
        if (earlier.size() == bytes.size() &&
            std::memcmp(earlier.constData(), bytes.constData(), static_cast<std::size_t>(bytes.size())) == 0)
            return earlier;
    }
    return bytes;
}

// The worker's side of the X protocol: a connection, an unmapped window
// whose property receives the answers, and waits that end at a deadline or
// when the read is stopped.
class X11SelectionRead::Session final {
public:
    // refused means the owner answered with no property; silent means no event arrived within the
    // silence limit; broken means the connection failed or a reply was missing.
    enum class Got { data, refused, tooLarge, silent, outOfTime, stopped, broken };

    // A null display name makes xcb use DISPLAY; failure is reported later by
    // xcb_connection_has_error, which open checks first.
    Session(int wakeFd, const std::stop_token& stop)
        : connection_(xcb_connect(nullptr, nullptr))
        , wakeFd_(wakeFd)
        , stop_(stop) {}
    // The window is destroyed before disconnecting; window_ stays 0 when open failed before
    // creating it.
    ~Session() {
        if (window_)
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Uses the first screen's root as parent. The window only needs PropertyChange events, which
    // INCR transfers depend on. Any atom that comes back as none fails the open.
    bool open(const QByteArray& selection) {
        if (xcb_connection_has_error(connection_))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.rem)
            return false;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        selection_ = atom(selection);
        property_ = atom("SAG_WERK_SELECTION");
        incr_ = atom("INCR");
        targets_ = atom("TARGETS");
        return selection_ && property_ && incr_ && targets_ && !xcb_connection_has_error(connection_);
    }

    // False both when nobody owns the selection and when the query itself failed.
    bool hasOwner() {
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    xcb_atom_t targetsAtom() const { return targets_; }

    // The names of atoms, asked for all at once.
    QList<QByteArray> names(const std::vector<xcb_atom_t>& atoms) {
        // Every request is sent before any reply is awaited, so n names cost one round trip rather
        // than n.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(atoms.size());
        for (xcb_atom_t a : atoms)
            cookies.push_back(xcb_get_atom_name(connection_, a));
        QList<QByteArray> result;
        for (const auto& cookie : cookies) {
            const Reply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(connection_, cookie, nullptr));
            // A failed reply still adds an empty name, keeping result aligned index by index with
            // atoms, which run relies on when pairing them.
            result.push_back(reply ? QByteArray(xcb_get_atom_name_name(reply.get()),
                                                xcb_get_atom_name_name_length(reply.get()))
                                   : QByteArray());
        }
        return result;
    }

    xcb_atom_t atom(const QByteArray& name) {
        // only_if_exists is 0, so a name the server does not yet know is created.
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
            nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Asks the owner for one target and receives its answer into `out`; more
    // than `maxBytes` is received (so the owner is done with it) but not kept.
    Got convert(xcb_atom_t target, QByteArray& out, qint64 maxBytes, Clock::duration silence,
                Clock::time_point end) {
        // The flush sends the request now; the event wait below never flushes on its own.
        xcb_convert_selection(connection_, window_, selection_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        xcb_atom_t answered = XCB_NONE;
        for (;;) {
            Got why = Got::data;
            // The silence limit restarts for every event, including events that are skipped below.
            const Reply<xcb_generic_event_t> event = next(Clock::now() + silence, end, why);
            if (!event)
                return why;
            // Masking off the high bit also accepts events that owners deliver through SendEvent,
            // which sets that bit.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != window_ || notify->selection != selection_)
                continue;
            answered = notify->property;
            break;
        }
        // An answer naming no property is the owner's refusal of this target.
        if (answered == XCB_NONE)
            return Got::refused;

        std::uint32_t size = 0;
        xcb_atom_t type = XCB_NONE;
        if (!peek(type, size))
            return Got::broken;
        if (type != incr_) {
            // The value is deleted even when it is not read, so the property is free for the next
            // request.
            if (size > maxBytes) {
                drop();
                return Got::tooLarge;
            }
            const bool read = readProperty(out, size);
            drop();
            return read ? Got::data : Got::broken;
        }

        // INCR: the first value is a lower bound of the size; deleting it
        // asks for the first part, an empty part ends the answer.
        QByteArray hint;
        // Whether this read succeeds is not checked; a hint shorter than 4 bytes leaves lowerBound
        // at 0, so the answer is kept.
        readProperty(hint, size);
        // Deleting the hint is what asks the owner for the first part, so it must come after the
        // hint is read.
        drop();
        std::uint32_t lowerBound = 0;
        if (hint.size() >= 4)
            std::memcpy(&lowerBound, hint.constData(), 4);
        // If the lower bound already exceeds the budget, the parts are still drained but thrown
        // away, so the owner finishes its transfer.
        bool keeping = lowerBound <= maxBytes;
        if (keeping)
            out.reserve(static_cast<qsizetype>(lowerBound));
        for (;;) {
            Got why = Got::data;
            const Reply<xcb_generic_event_t> event = next(Clock::now() + silence, end, why);
            if (!event)
                return why;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            // Our own deletions also raise PropertyNotify, with the Delete state; only a new value
            // is a part.
            if (notify->window != window_ || notify->atom != property_ ||
                notify->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            if (!peek(type, size))
                return Got::broken;
            if (size == 0) {
                drop();
                break;
            }
            // With maxBytes 1000, 900 bytes kept and a 200-byte part, 1100 exceeds the budget:
            // everything kept is dropped, and this part and later ones go to the throwaway buffer.
            if (keeping && out.size() + qint64(size) > maxBytes) {
                keeping = false;
                out = QByteArray();
            }
            QByteArray part;
            const bool read = readProperty(keeping ? out : part, size);
            drop();
            if (!read)
                return Got::broken;
        }
        return keeping ? Got::data : Got::tooLarge;
    }

private:
    // The type and size of our property's value.
    bool peek(xcb_atom_t& type, std::uint32_t& size) {
        // Asking for zero units returns no data, so bytes_after is the whole size of the value.
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!reply)
            return false;
        type = reply->type;
        size = reply->bytes_after;
        return true;
    }

    // Appends our property's value to `out`, part by part.
    bool readProperty(QByteArray& out, std::uint32_t size) {
        // offset counts bytes, but the request takes 32-bit units, hence offset / 4. A 10 MiB
        // value is read in three requests, at 0, 4 MiB and 8 MiB; the last reports bytes_after 0.
        out.reserve(out.size() + qsizetype(size));
        for (std::uint32_t offset = 0;;) {
            const Reply<xcb_get_property_reply_t> reply(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 0, window_, property_,
                                                        XCB_GET_PROPERTY_TYPE_ANY, offset / 4, partUnits),
                                       nullptr));
            if (!reply)
                return false;
            const int length = xcb_get_property_value_length(reply.get());
            out.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            // An empty part also ends the loop, so offset cannot stall.
            if (reply->bytes_after == 0 || length <= 0)
                return true;
            offset += static_cast<std::uint32_t>(length);
        }
    }

    void drop() {
        // Deleting our property tells an INCR owner to send its next part; the flush makes it go
        // out at once.
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
    }

    // The next event; none when the owner stays silent past `silent`, the
    // read's time is up, it is stopped or the connection broke.
    Reply<xcb_generic_event_t> next(Clock::time_point silent, Clock::time_point end, Got& why) {
        // The order matters: a stop wins, events already queued are delivered even past the
        // deadline, and the deadline is reported before silence when both have passed.
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            if (stop_.stop_requested()) {
                why = Got::stopped;
                return nullptr;
            }
            if (auto* event = xcb_poll_for_event(connection_))
                return Reply<xcb_generic_event_t>(event);
            if (xcb_connection_has_error(connection_)) {
                why = Got::broken;
                return nullptr;
            }
            const Clock::time_point now = Clock::now();
            if (now >= end) {
                why = Got::outOfTime;
                return nullptr;
            }
            if (now >= silent) {
                why = Got::silent;
                return nullptr;
            }
            // Waits until the nearer limit. Rounding up keeps a remaining fraction of a
            // millisecond from becoming a zero timeout that would spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(silent, end) - now);
            // Polling the eventfd ends the wait when a stop callback calls wake. The eventfd is
            // never drained, so it stays readable, but the stop check at the top of the loop
            // returns first. The result of poll is ignored because every condition is checked
            // again.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
        }
    }

    xcb_connection_t* connection_;
    const int wakeFd_;
    const std::stop_token stop_;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
};

// The task holds a shared_ptr, so the read stays alive while the worker runs even if the caller
// lets go of it. If the group does not accept the task, the read is ended at once with outOfTime.
std::shared_ptr<X11SelectionRead> X11SelectionRead::start(TaskGroup& tasks, const QByteArray& selection,
                                                          Bounds bounds) {
    auto read = std::make_shared<X11SelectionRead>(selection, bounds);
    if (!tasks.run([read, group = tasks.token()] { read->run(group); }))
        read->end(Gap::outOfTime);
    return read;
}

X11SelectionRead::X11SelectionRead(const QByteArray& selection, Bounds bounds)
    : selection_(selection)
    , bounds_(bounds)
    , wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11SelectionRead::~X11SelectionRead() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void X11SelectionRead::wake() {
    const std::uint64_t one = 1;
    // Adding 1 to the counter makes the eventfd readable and ends the worker's poll; the result of
    // the write is ignored.
    if (wakeFd_ >= 0) [[maybe_unused]]
        const auto written = ::write(wakeFd_, &one, sizeof one);
}

void X11SelectionRead::run(std::stop_token group) {
    // Either stop ends the read: the group's at the program's end, ours when
    // the content is taken.
    std::stop_source both;
    // A stop_callback runs at once when its token is already stopped, so a take before the worker
    // starts still stops it.
    const std::stop_callback byGroup(group, [&] {
        both.request_stop();
        wake();
    });
    const std::stop_callback byTake(stop_.get_token(), [&] {
        both.request_stop();
        wake();
    });
    // The deadline covers the whole read; the silence limit applies to each wait for an answer.
    const Clock::time_point deadline = Clock::now() + seconds(bounds_.total);
    const Clock::duration silence = seconds(bounds_.silence);
    // broken maps to noDisplay; stopped and anything else not listed map to outOfTime.
    const auto gapOf = [](Session::Got got) {
        switch (got) {
        case Session::Got::silent:
            return Gap::ownerSilent;
        case Session::Got::tooLarge:
            return Gap::tooLarge;
        case Session::Got::broken:
            return Gap::noDisplay;
        default:
            return Gap::outOfTime;
        }
    };

    Session x(wakeFd_, both.get_token());
    if (!x.open(selection_))
        return end(Gap::noDisplay);
    // Nobody owns it: an empty board.
    if (!x.hasOwner())
        return end(Gap::none);

    QByteArray list;
    waitingSince(Clock::now());
    // The target list has its own 1 MiB limit, separate from bounds_.bytes.
    const Session::Got got = x.convert(x.targetsAtom(), list, 1 << 20, silence, deadline);
    // An owner that refuses TARGETS is treated like an empty board, with no gap.
    if (got == Session::Got::refused)
        return end(Gap::none);
    if (got != Session::Got::data)
        return end(gapOf(got));
    // Atoms are 32-bit, so a 12-byte answer gives three atoms, and trailing bytes that do not fill
    // an atom are dropped.
    std::vector<xcb_atom_t> atoms(static_cast<std::size_t>(list.size()) / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), list.constData(), atoms.size() * sizeof(xcb_atom_t));
    const QList<QByteArray> names = x.names(atoms);
    std::map<QByteArray, xcb_atom_t> atomOf;
    // With duplicate names, emplace keeps the first atom.
    for (std::size_t i = 0; i < atoms.size(); ++i)
        atomOf.emplace(names[static_cast<qsizetype>(i)], atoms[i]);

    const std::vector<Step> steps = plan(names);
    QStringList types;
    for (const Step& step : steps)
        types.push_back(step.type);
    // Published before any data arrives, so take can name every type that is still missing.
    offered(types);

    for (const Step& step : steps) {
        qint64 room = 0;
        {
            std::lock_guard guard(mutex_);
            room = bounds_.bytes - keptBytes_;
        }
        QByteArray bytes;
        waitingSince(Clock::now());
        const Session::Got answer = x.convert(atomOf[step.target], bytes, room, silence, deadline);
        switch (answer) {
        case Session::Got::data:
            // The converted bytes are what is kept and counted.
            kept(step.type, convert(bytes, step.conversion));
            break;
        case Session::Got::refused:
            refused(step.type);
            break;
        case Session::Got::tooLarge:
            leftOut(step.type, Gap::tooLarge);
            break;
        default:
            // A hung owner answers nothing more; a stop or the end of the
            // time ends the read.
            return end(gapOf(answer));
        }
    }
    end(Gap::none);
}

// Marks when a request was sent, so silentFor and end can report how long the owner has kept the
// read waiting; every result clears it.
void X11SelectionRead::waitingSince(Clock::time_point since) {
    std::lock_guard guard(mutex_);
    waitingSince_ = since;
}

void X11SelectionRead::offered(QStringList types) {
    std::lock_guard guard(mutex_);
    // typesKnown_ tells take that the target list arrived, which decides how missing is built.
    typesKnown_ = true;
    offered_ = std::move(types);
    waitingSince_.reset();
}

void X11SelectionRead::kept(const QString& type, const QByteArray& bytes) {
    // Only this worker adds to the content, so it may compare without the lock.
    const QByteArray shared = shareEqual(content_, bytes);
    std::lock_guard guard(mutex_);
    waitingSince_.reset();
    // After end, for example after a take, late answers are dropped, so the content take copied
    // stays final.
    if (over_)
        return;
    if (shared.constData() == bytes.constData())
        keptBytes_ += bytes.size();
    content_.emplace_back(type, shared);
}

void X11SelectionRead::leftOut(const QString& /*type*/, Gap gap) {
    std::lock_guard guard(mutex_);
    waitingSince_.reset();
    // Only the first gap is recorded.
    if (gap_ == Gap::none)
        gap_ = gap;
}

void X11SelectionRead::refused(const QString& type) {
    std::lock_guard guard(mutex_);
    waitingSince_.reset();
    // A refused type no longer counts as missing.
    offered_.removeOne(type);
}

// Only the first call takes effect; it freezes silentFor_ from the pending wait and wakes
// waitUntil. Waiters are notified after the lock is released.
void X11SelectionRead::end(Gap gap) {
    {
        std::lock_guard guard(mutex_);
        if (over_)
            return;
        over_ = true;
        if (gap != Gap::none && gap_ == Gap::none)
            gap_ = gap;
        if (waitingSince_)
            silentFor_ = std::chrono::duration<double>(Clock::now() - *waitingSince_).count();
        waitingSince_.reset();
    }
    ended_.notify_all();
}

// True when the read ended before the deadline.
bool X11SelectionRead::waitUntil(Deadline deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [&] { return over_; });
}

// Measured live; 0 while no request is pending.
double X11SelectionRead::silentFor() {
    std::lock_guard guard(mutex_);
    return waitingSince_ ? std::chrono::duration<double>(Clock::now() - *waitingSince_).count() : 0.0;
}

ClipboardRead X11SelectionRead::take() {
    // The stop ends the worker's waits, and end(outOfTime) closes the read if the worker has not.
    // If the worker already ended, its gap is kept.
    stop_.request_stop();
    end(Gap::outOfTime);
    std::lock_guard guard(mutex_);
    ClipboardRead read;
    read.content = content_;
    read.gap = gap_;
    read.silentFor = silentFor_;
    // Without a target list, TARGETS itself is reported missing, but only when a gap explains why.
    // With no owner nothing is reported missing.
    if (!typesKnown_) {
        if (gap_ != Gap::none)
            read.missing = QStringList{QStringLiteral("TARGETS")};
    } else {
        for (const QString& type : offered_) {
            const bool got = std::any_of(content_.begin(), content_.end(),
                                         [&](const auto& entry) { return entry.first == type; });
            if (!got)
                read.missing.push_back(type);
        }
    }
    // A gap that cost nothing is cleared: if every offered type arrived before the take, the
    // outOfTime set by that take becomes none.
    if (read.missing.isEmpty())
        read.gap = Gap::none;
    return read;
}

} // namespace sagwerk
