#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/parallel.h"

namespace Kavri {

// Orders the solve of the colour batches between the threads of one team without a barrier
// after every batch. The walk is a list of stages, each a range of batch entries either
// split statically over the team or solved by the team's first thread alone. Before a thread
// starts its part of a stage it waits only for the threads that touched one of its
// particles last, until they are past that stage. So every particle sees the same solves
// in the same order as with a barrier after each stage, and the results are the same.
class BatchSchedule {
public:
    struct Stage {
        int from;
        int to;
        bool split;  // split over the team; otherwise the first thread solves it alone
    };

    // Plans the stages for a team of `threads`. particlesOf(entry, out) fills `out` with the
    // particles the entry's constraint moves. False, and nothing planned, when an entry
    // names none (its particles are unknown, so only a barrier orders it) or one outside
    // [0, particleCount).
    bool plan(std::vector<Stage> stages, int threads, int particleCount,
              const std::function<void(int, std::vector<int>&)>& particlesOf);
    void clear() { teamSize = 0; }
    bool isPlannedFor(int threads) const { return teamSize > 0 && teamSize == threads; }

    int stageCount() const { return static_cast<int>(stages.size()); }
    // The entries thread `thread` solves in `stage`.
    StaticBlock entriesOf(int stage, int thread) const;

    // Before each walk, on the calling thread outside the team: progress of an earlier
    // walk no longer counts.
    void beginWalk() { base += stageCount() + 1; }
    // Waits until every thread whose work `thread` depends on in `stage` is past it.
    void waitForInputs(int stage, int thread) const;
    // Marks `thread` past `stage` (with or without work in it).
    void finish(int stage, int thread) {
        progress[thread].done.store(base + stage + 1, std::memory_order_release);
    }

private:
    struct alignas(64) Progress {
        std::atomic<std::int64_t> done{0};
    };

    std::vector<Stage> stages;
    int teamSize = 0;
    // Per (stage, thread, other thread): how many stages the other thread must be past,
    // 0 for none. Threads that wait for nobody have an empty list in waitBegin.
    std::vector<int> waitBegin;               // per (stage, thread): the range in waitOn
    std::vector<std::pair<int, int>> waitOn;  // (other thread, stages it must be past)
    std::unique_ptr<Progress[]> progress;
    std::int64_t base = 0;
};

}  // namespace Kavri
