/*
 * Checks x11::eventTime. It reads a server stamp in milliseconds as seconds on our clock, keeping
 * it when it lies up to 5 ms ahead or under 5 s behind `now`, across the 32-bit wrap. Stamp 0 and
 * implausible stamps give `now`.
 */
#include "platform/linux/X11EventTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sagwerk::test {
namespace {

TEST(X11EventTime, ReadsServerMillisecondsAndDistrustsTheImplausible) {
    struct Row {
        const char* what;
        double now;
        std::uint32_t stamp;
        double expected;
    };
    // 2^32 ms after boot the server's 32-bit count starts again at 0.
    constexpr double wrap = 4294967.296;
    // For example, now 1000 s is 1000000 ms, so stamp 999950 reads as 999.95 s; after the wrap,
    // stamp 200 reads as wrap + 0.2 s.
    const Row rows[] = {
        {"50 ms ago", 1000.0, 999950, 999.95},
        {"now", 1000.0, 1000000, 1000.0},
        {"CurrentTime", 1000.0, 0, 1000.0},
        {"5 ms ahead of our clock reading", 1000.0, 1000005, 1000.005},
        {"20 ms ahead", 1000.0, 1000020, 1000.0},
        {"just under 5 s ago", 1000.0, 995001, 995.001},
        {"5 s ago", 1000.0, 995000, 1000.0},
        {"an hour ago", 5000.0, 1400000, 5000.0},
        {"before the wrap, read after it", wrap + 0.5, 4294967000u, 4294967.0},
        {"after the wrap", wrap + 0.5, 200, wrap + 0.2},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(x11::eventTime(row.stamp, row.now), row.expected, 1e-6) << row.what;
}

} // namespace
} // namespace sagwerk::test
