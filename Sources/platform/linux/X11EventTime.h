#pragma once

#include <cstdint>

namespace sagwerk::x11 {

// An X server time stamp in seconds of the monotonic clock. The server counts
// milliseconds of that clock in 32 bits, so the stamp is read relative to
// `now` (seconds of the same clock) and survives the wrap-around every 49.7
// days. A stamp later than now + 0.01 s or 5 s old or older is not trusted:
// then the event happened now, so gesture timing never breaks on it.
inline double eventTime(std::uint32_t serverTime, double now) {
    if (serverTime == 0) // CurrentTime
        return now;
    const auto nowMs = static_cast<std::int64_t>(now * 1000.0);
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs) - serverTime);
    const double time = static_cast<double>(nowMs - age) / 1000.0;
    if (time > now + 0.01 || time <= now - 5.0)
        return now;
    return time;
}

} // namespace sagwerk::x11
