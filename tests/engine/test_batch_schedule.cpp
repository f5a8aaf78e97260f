// The plan that orders the batch walk's chunks between threads: which chunk waits for which.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/batch_schedule.h"
#include "tests/support/bounded.h"

namespace Kavri {
namespace {

BatchSchedule planned(const std::vector<std::vector<int>>& particlesOf, int chunkSize,
                      int particleCount = 10) {
    BatchSchedule schedule;
    schedule.plan(static_cast<int>(particlesOf.size()), chunkSize, particleCount,
                  [&](int e, std::vector<int>& out) {
                      out = particlesOf[e];
                      return !out.empty();
                  });
    return schedule;
}

std::vector<int> waitsOf(const BatchSchedule& schedule, int chunk) {
    const auto span = schedule.predecessorsOf(chunk);
    return {span.begin(), span.end()};
}

TEST(BatchSchedule, AChunkWaitsForTheLastEarlierChunkOfEachOfItsParticles) {
    // Chunks of two entries, touching {0-3}, {4-7}, {1, 2, 8}, {2, 3, 5} and {9}.
    const BatchSchedule schedule =
        planned({{0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {8}, {3}, {2, 5}, {9}}, 2);
    ASSERT_TRUE(schedule.isPlanned());
    ASSERT_EQ(schedule.chunkCount(), 5);
    EXPECT_EQ(schedule.entriesOf(4).begin, 8);
    EXPECT_EQ(schedule.entriesOf(4).end, 9);
    const std::vector<std::vector<int>> expected = {{}, {}, {0}, {0, 1, 2}, {}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(waitsOf(schedule, c), expected[c]) << "chunk " << c;
    }
}

TEST(BatchSchedule, EntriesWithUnknownParticlesAreOrderedAfterAndBeforeEverything) {
    // One entry per chunk; the third one's particles are unknown in three ways.
    for (const std::vector<int>& odd :
         {std::vector<int>{}, std::vector<int>{-1, 2}, std::vector<int>{2, 10}}) {
        const BatchSchedule schedule = planned({{0}, {1}, odd, {5}, {0}}, 1);
        EXPECT_EQ(waitsOf(schedule, 2), (std::vector<int>{0, 1}));
        EXPECT_EQ(waitsOf(schedule, 3), (std::vector<int>{2}));
        EXPECT_EQ(waitsOf(schedule, 4), (std::vector<int>{2}));
    }
}

TEST(BatchSchedule, InputsAreReadyOnceThePredecessorsFinishedInThisWalk) {
    BatchSchedule schedule = planned({{0}, {1}, {0, 1}}, 1);
    schedule.beginWalk();
    EXPECT_TRUE(schedule.inputsReady(0));
    EXPECT_FALSE(schedule.inputsReady(2));
    schedule.finish(0);
    EXPECT_FALSE(schedule.inputsReady(2));
    schedule.finish(1);
    EXPECT_TRUE(schedule.inputsReady(2));
    Testing::bounded([&] { schedule.waitForInputs(2); });  // returns at once
    // The next walk starts over.
    schedule.beginWalk();
    EXPECT_FALSE(schedule.inputsReady(2));
    schedule.clear();
    EXPECT_FALSE(schedule.isPlanned());
}

// A chunk's wait on another thread ends once its last predecessor finishes, and not before.
TEST(BatchSchedule, AWaitingChunkGoesOnWhenItsPredecessorsFinish) {
    BatchSchedule schedule = planned({{0}, {1}, {0, 1}}, 1);
    ASSERT_EQ(waitsOf(schedule, 2), (std::vector<int>{0, 1}));
    schedule.beginWalk();
    schedule.finish(0);
    std::atomic<bool> secondFinished{false};
    std::atomic<bool> wokeEarly{false};
    Testing::bounded([&] {
        std::thread waiter([&] {
            schedule.waitForInputs(2);
            wokeEarly = !secondFinished.load();
        });
        secondFinished = true;
        schedule.finish(1);
        waiter.join();
    });
    EXPECT_FALSE(wokeEarly.load());
}

}  // namespace
}  // namespace Kavri
