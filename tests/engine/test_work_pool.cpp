// The engine's worker threads: every chunk of a job runs once, whoever runs it, and a job
// started where the pool is taken runs on its own thread.
#include <gtest/gtest.h>

#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/self_collision.h"
#include "engine/work_pool.h"
#include "tests/support/bounded.h"

namespace Kavri {
namespace {

using Testing::bounded;

struct PoolCase {
    int chunks;
    int team;
};

void PrintTo(const PoolCase& c, std::ostream* os) {
    *os << c.chunks << " chunks, team of " << c.team;
}

class WorkPoolRuns : public testing::TestWithParam<PoolCase> {};

TEST_P(WorkPoolRuns, EveryChunkOnceAndNestedJobsInline) {
    const PoolCase c = GetParam();
    bounded([&] {
        for (int repeat = 0; repeat < 200; ++repeat) {
            std::vector<std::atomic<int>> runs(c.chunks);
            std::atomic<int> nestedOnOtherThread{0};
            WorkPool::instance().run(c.chunks, c.team, [&](int chunk) {
                runs[chunk].fetch_add(1);
                const auto self = std::this_thread::get_id();
                WorkPool::instance().run(2, c.team, [&](int) {
                    nestedOnOtherThread += std::this_thread::get_id() != self;
                });
            });
            for (int k = 0; k < c.chunks; ++k) {
                ASSERT_EQ(runs[k].load(), 1) << "chunk " << k << ", repeat " << repeat;
            }
            if (c.chunks > 1 && c.team > 1) {
                // A job's body holds the pool: what it starts runs on its own thread.
                ASSERT_EQ(nestedOnOtherThread.load(), 0);
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Teams, WorkPoolRuns,
                         // More members than chunks leaves shares empty; past 64 members
                         // some have no share of their own.
                         testing::Values(PoolCase{0, 4}, PoolCase{1, 4}, PoolCase{37, 1},
                                         PoolCase{37, 3}, PoolCase{1000, 8}, PoolCase{3, 8},
                                         PoolCase{200, 70}),
                         [](const auto& info) {
                             return std::to_string(info.param.chunks) + "ChunksTeamOf" +
                                    std::to_string(info.param.team);
                         });

TEST(WorkPool, JobsFromSeveralThreadsAtOnceAllFinish) {
    bounded([] {
        std::vector<std::thread> callers;
        std::atomic<int> total{0};
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&] {
                for (int repeat = 0; repeat < 100; ++repeat) {
                    WorkPool::instance().run(50, 4, [&](int) { total.fetch_add(1); });
                }
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        EXPECT_EQ(total.load(), 4 * 100 * 50);
    });
}

TEST(WorkPool, TeamFollowsTheThreadLimitAndItsScope) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(3);
    EXPECT_EQ(WorkPool::teamSize(), 3);
    {
        const WorkPool::TeamScope scope(2);
        EXPECT_EQ(WorkPool::teamSize(), 2);
        const WorkPool::TeamScope wider(5);
        EXPECT_EQ(WorkPool::teamSize(), 2);  // never past the enclosing team
    }
    EXPECT_EQ(WorkPool::teamSize(), 3);
    EXPECT_EQ(omp_get_max_threads(), 3);
    omp_set_num_threads(before);
}

// A self-collision pass over a sheet of touching particles, on a team of four.
ContactLog selfCollisionPass() {
    std::vector<Particle> particles;
    for (int i = 0; i < 1600; ++i) {
        particles.emplace_back(Vector3d(0.01 * (i % 40), 0.0, 0.01 * (i / 40)));
    }
    const std::vector<std::vector<int>> adjacency(particles.size());
    SpatialHash hash(10007, 0.02);
    hash.build(particles);
    SelfCollision pass;
    ContactLog log;
    const WorkPool::TeamScope frame(4);
    pass.solve(particles, adjacency, hash, {0.02, 1e-9, 0.3, 0.3}, 1.0 / 900, &log);
    return log;
}

// After the parent ran OpenMP regions, jobs and self-collision on several threads, a forked
// child gets a new pool and runs them too, instead of waiting forever for threads that were
// not copied: nothing in the engine's step starts an OpenMP region.
TEST(WorkPool, AForkedChildRunsJobsAndSelfCollision) {
    std::atomic<int> parentRuns{0};
#pragma omp parallel num_threads(4)
    parentRuns += 1;
    WorkPool::instance().run(8, 4, [&](int) { parentRuns += 1; });
    const ContactLog parentContacts = selfCollisionPass();
    ASSERT_FALSE(parentContacts.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> runs{0};
        {
            const WorkPool::TeamScope frame(4);
            WorkPool::instance().run(100, WorkPool::teamSize(), [&](int) { runs += 1; });
        }
        const bool same = selfCollisionPass() == parentContacts;
        std::_Exit(runs.load() == 100 && same ? 0 : 1);
    }
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 600 && ended == 0; ++waited) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the forked child did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Kavri
