// The plan that orders the batch walk between threads: which entries each thread takes,
// and which entries leave the walk to barriers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/batch_schedule.h"

namespace Kavri {
namespace {

TEST(BatchSchedule, SplitStagesStaticallyAndGivesTheOthersToTheFirstThread) {
    // Entries 0-4 split over 2 threads, entries 5-6 on the first thread alone.
    const std::vector<std::vector<int>> particlesOf{{0, 1}, {2, 3}, {4, 5}, {6, 7},
                                                    {8, 9}, {1, 8}, {3}};
    BatchSchedule schedule;
    ASSERT_TRUE(schedule.plan({{0, 5, true}, {5, 7, false}}, 2, 10,
                              [&](int e, std::vector<int>& out) { out = particlesOf[e]; }));
    EXPECT_TRUE(schedule.isPlannedFor(2));
    EXPECT_FALSE(schedule.isPlannedFor(3));
    const StaticBlock expected[2][2] = {{{0, 3}, {3, 5}}, {{5, 7}, {5, 5}}};
    for (int s = 0; s < 2; ++s) {
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(schedule.entriesOf(s, t).begin, expected[s][t].begin) << s << "," << t;
            EXPECT_EQ(schedule.entriesOf(s, t).end, expected[s][t].end) << s << "," << t;
        }
    }
    // Alone, with the second thread past the first stage, the first thread goes on.
    schedule.beginWalk();
    schedule.finish(0, 1);
    schedule.waitForInputs(1, 0);
    schedule.clear();
    EXPECT_FALSE(schedule.isPlannedFor(2));
}

TEST(BatchSchedule, EntriesWithUnknownParticlesAreLeftToBarriers) {
    for (const std::vector<int>& odd :
         {std::vector<int>{}, std::vector<int>{-1, 2}, std::vector<int>{2, 10}}) {
        BatchSchedule schedule;
        EXPECT_FALSE(schedule.plan({{0, 2, true}}, 2, 10, [&](int e, std::vector<int>& out) {
            out = e == 1 ? odd : std::vector<int>{0, 1};
        }));
        EXPECT_FALSE(schedule.isPlannedFor(2));
    }
}

}  // namespace
}  // namespace Kavri
