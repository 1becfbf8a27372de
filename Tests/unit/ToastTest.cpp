#include "stores/Toast.h"

#include "fakes/FakeScheduler.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sagwerk {
namespace {

// A timeline in seconds from the first show: toasts shown, and what must be
// visible at given moments.
struct Show {
    double at;
    const char* message;
    bool isError;
};
struct Expect {
    double at;
    const char* message; // nullptr: no toast
    bool isError;
};
struct Timeline {
    const char* name;
    std::vector<Show> shows;
    std::vector<Expect> expects;
};

void PrintTo(const Timeline& timeline, std::ostream* os) {
    *os << timeline.name;
}

class ToastTimeline : public ::testing::TestWithParam<Timeline> {};

TEST_P(ToastTimeline, HidesAfterTheLastShowsFullTime) {
    test::FakeScheduler scheduler;
    Toast toast(scheduler);
    const double start = scheduler.now();
    auto shows = GetParam().shows.begin();
    for (const Expect& expect : GetParam().expects) {
        while (shows != GetParam().shows.end() && shows->at <= expect.at) {
            scheduler.advance(start + shows->at - scheduler.now());
            toast.show(QString::fromUtf8(shows->message), shows->isError);
            ++shows;
        }
        scheduler.advance(start + expect.at - scheduler.now());
        SCOPED_TRACE(expect.at);
        if (expect.message)
            EXPECT_EQ(toast.message(), QString::fromUtf8(expect.message));
        else
            EXPECT_EQ(toast.message(), std::nullopt);
        EXPECT_EQ(toast.isError(), expect.isError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Toast, ToastTimeline,
    ::testing::Values(
        Timeline{"information",
                 {{0, "Kopiert", false}},
                 {{0, "Kopiert", false}, {1.59, "Kopiert", false}, {1.61, nullptr, false}}},
        Timeline{"error", {{0, "Fehler", true}}, {{3.49, "Fehler", true}, {3.51, nullptr, true}}},
        // The second toast gets its own 1.6 s, not what was left of the first's.
        Timeline{"newerInformationGetsFullTime",
                 {{0, "eins", false}, {1, "zwei", false}},
                 {{1, "zwei", false}, {1.7, "zwei", false}, {2.59, "zwei", false}, {2.61, nullptr, false}}},
        // The information look applies at once, and the error's longer time no longer counts.
        Timeline{"informationReplacesError",
                 {{0, "Fehler", true}, {2, "Neu erkannt", false}},
                 {{2, "Neu erkannt", false},
                  {3.59, "Neu erkannt", false},
                  {3.61, nullptr, false},
                  {4, nullptr, false}}},
        Timeline{"errorAfterInformationKeepsItsLongerTime",
                 {{0, "Kopiert", false}, {1, "Fehler", true}},
                 {{1.7, "Fehler", true}, {4.49, "Fehler", true}, {4.51, nullptr, true}}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(Toast, PublishesEveryChange) {
    test::FakeScheduler scheduler;
    Toast toast(scheduler);
    QSignalSpy spy(&toast, &Toast::changed);
    toast.show(QStringLiteral("a"), false);
    toast.show(QStringLiteral("b"), false);
    EXPECT_EQ(toast.generation(), 2);
    scheduler.advance(1.6);
    // Two shows and one hide: the first show's hide finds a newer toast.
    EXPECT_EQ(spy.count(), 3);
}

// The hide of a toast that is gone comes due and touches nothing: not freed
// memory (the sanitizer build would stop) and not a toast beside it.
TEST(Toast, HideAfterTheToastIsGoneDoesNothing) {
    test::FakeScheduler scheduler;
    Toast kept(scheduler);
    auto gone = std::make_unique<Toast>(scheduler);
    gone->show(QStringLiteral("a"), true);
    scheduler.advance(3);
    kept.show(QStringLiteral("b"), true);
    QSignalSpy keptChanges(&kept, &Toast::changed);
    gone.reset();
    scheduler.advance(1);
    EXPECT_EQ(scheduler.activeTimers(), 1u) << "the gone toast's hide never came due";
    EXPECT_EQ(kept.message(), QStringLiteral("b"));
    EXPECT_EQ(keptChanges.count(), 0);
}

} // namespace
} // namespace sagwerk
