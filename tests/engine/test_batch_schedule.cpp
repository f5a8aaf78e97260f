// The plan that orders the batch walk's chunks between threads: which chunk waits for which,
// and how lanes share a walk.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/batch_schedule.h"
#include "tests/support/bounded.h"

namespace Kavri {
namespace {

// Chunks of `chunkSize` entries, each anchored at its first entry's first particle.
std::unique_ptr<BatchSchedule> planned(const std::vector<std::vector<int>>& particlesOf,
                                       int chunkSize, int particleCount = 10) {
    const int count = static_cast<int>(particlesOf.size());
    std::vector<int> begins;
    std::vector<int> anchors;
    for (int e = 0; e < count; e += chunkSize) {
        begins.push_back(e);
        anchors.push_back(particlesOf[e].empty() ? 0 : particlesOf[e][0]);
    }
    begins.push_back(count);
    auto schedule = std::make_unique<BatchSchedule>();
    schedule->plan(begins, anchors, particleCount, [&](int e, std::vector<int>& out) {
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
    const auto schedule =
        planned({{0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {8}, {3}, {2, 5}, {9}}, 2);
    ASSERT_TRUE(schedule->isPlanned());
    ASSERT_EQ(schedule->chunkCount(), 5);
    EXPECT_EQ(schedule->entriesOf(4).begin, 8);
    EXPECT_EQ(schedule->entriesOf(4).end, 9);
    const std::vector<std::vector<int>> expected = {{}, {}, {0}, {0, 1, 2}, {}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(waitsOf(*schedule, c), expected[c]) << "chunk " << c;
    }
}

TEST(BatchSchedule, EntriesWithUnknownParticlesAreOrderedAfterAndBeforeEverything) {
    // One entry per chunk; the third one's particles are unknown in three ways.
    for (const std::vector<int>& odd :
         {std::vector<int>{}, std::vector<int>{-1, 2}, std::vector<int>{2, 10}}) {
        const auto schedule = planned({{0}, {1}, odd, {5}, {0}}, 1);
        EXPECT_EQ(waitsOf(*schedule, 2), (std::vector<int>{0, 1}));
        EXPECT_EQ(waitsOf(*schedule, 3), (std::vector<int>{2}));
        EXPECT_EQ(waitsOf(*schedule, 4), (std::vector<int>{2}));
    }
}

TEST(BatchSchedule, InputsAreReadyOnceThePredecessorsFinishedInThisWalk) {
    const auto schedule = planned({{0}, {1}, {0, 1}}, 1);
    schedule->beginWalk(1);
    EXPECT_TRUE(schedule->inputsReady(0));
    EXPECT_FALSE(schedule->inputsReady(2));
    schedule->finish(0);
    EXPECT_FALSE(schedule->inputsReady(2));
    schedule->finish(1);
    EXPECT_TRUE(schedule->inputsReady(2));
    // The next walk starts over, claims included.
    EXPECT_TRUE(schedule->claim(2));
    EXPECT_FALSE(schedule->claim(2));
    schedule->beginWalk(1);
    EXPECT_FALSE(schedule->inputsReady(2));
    EXPECT_FALSE(schedule->isClaimed(2));
    schedule->clear();
    EXPECT_FALSE(schedule->isPlanned());
}

TEST(BatchSchedule, LanesPreferTheChunksAnchoredInTheirShareOfTheParticles) {
    // Anchors 0, 3, 5 and 9 of 10 particles.
    const auto schedule = planned({{0}, {3}, {5}, {9}}, 1);
    EXPECT_EQ(schedule->laneOf(0, 2), 0);
    EXPECT_EQ(schedule->laneOf(1, 2), 0);
    EXPECT_EQ(schedule->laneOf(2, 2), 1);
    EXPECT_EQ(schedule->laneOf(3, 2), 1);
    EXPECT_EQ(schedule->laneOf(3, 5), 4);
    for (int chunk = 0; chunk < 4; ++chunk) {
        EXPECT_EQ(schedule->laneOf(chunk, 1), 0);
    }
}

TEST(BatchSchedule, EachThreadGetsItsPreferredLaneUnlessTaken) {
    const auto schedule = planned({{0}, {1}}, 1);
    schedule->beginWalk(3);
    EXPECT_EQ(schedule->claimLane(1, 3), 1);
    EXPECT_EQ(schedule->claimLane(1, 3), 0);
    EXPECT_EQ(schedule->claimLane(7, 3), 2);
    EXPECT_EQ(schedule->claimLane(0, 3), -1);
    schedule->beginWalk(3);
    EXPECT_EQ(schedule->claimLane(1, 3), 1);
}

// A chain of chunks over a strip of particles, each touching its stretch and the next, so
// every lane depends on its neighbours; `solved` records who ran what, in which order.
struct LaneWalk {
    static constexpr int kParticles = 64;
    std::unique_ptr<BatchSchedule> schedule;
    std::mutex mutex;
    std::vector<int> order;

    explicit LaneWalk(int batches) {
        std::vector<std::vector<int>> entries;
        for (int b = 0; b < batches; ++b) {
            for (int p = b % 2; p + 1 < kParticles; p += 2) {
                entries.push_back({p, p + 1});
            }
        }
        schedule = planned(entries, 4, kParticles);
    }

    void runLanes(const std::vector<int>& lanesThatRun, int lanes) {
        schedule->beginWalk(lanes);
        order.clear();
        std::vector<std::thread> threads;
        for (int lane : lanesThatRun) {
            threads.emplace_back([this, lane] {
                schedule->runLane(lane, [&](int chunk) {
                    for (int p : schedule->predecessorsOf(chunk)) {
                        EXPECT_TRUE(schedule->isClaimed(p));
                    }
                    EXPECT_TRUE(schedule->inputsReady(chunk)) << "chunk " << chunk;
                    const std::lock_guard<std::mutex> lock(mutex);
                    order.push_back(chunk);
                });
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
};

// Every chunk runs exactly once and only after its predecessors, whichever lanes turn up:
// the lanes that run take over the chunks of a lane whose thread never came, and a thread
// that found every lane taken (-1) only helps.
TEST(BatchSchedule, LanesSolveEveryChunkOnceAfterItsPredecessors) {
    LaneWalk walk(6);
    const int count = walk.schedule->chunkCount();
    for (const std::vector<int>& running :
         {std::vector<int>{0}, std::vector<int>{0, 1, 2, 3}, std::vector<int>{1, 3},
          std::vector<int>{2}, std::vector<int>{-1, 0, 1, 2, 3}, std::vector<int>{-1, 2}}) {
        for (int repeat = 0; repeat < 20; ++repeat) {
            Testing::bounded([&] { walk.runLanes(running, 4); });
            std::vector<int> sorted = walk.order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<int> all(count);
            std::iota(all.begin(), all.end(), 0);
            ASSERT_EQ(sorted, all) << running.size() << " lanes ran";
        }
    }
}

}  // namespace
}  // namespace Kavri
