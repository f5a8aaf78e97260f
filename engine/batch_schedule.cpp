#include "engine/batch_schedule.h"

#include <algorithm>
#include <thread>

namespace Kavri {

bool BatchSchedule::plan(std::vector<Stage> plannedStages, int threads, int particleCount,
                         const std::function<void(int, std::vector<int>&)>& particlesOf) {
    stages = std::move(plannedStages);
    teamSize = threads;  // entriesOf splits by it
    const int count = stageCount();
    waitBegin.assign(static_cast<std::size_t>(count) * threads + 1, 0);
    waitOn.clear();
    // The last stage and thread that touched each particle so far.
    std::vector<int> lastStage(particleCount, -1);
    std::vector<int> lastThread(particleCount, -1);
    std::vector<int> ids;
    std::vector<int> need(threads, 0);
    for (int s = 0; s < count; ++s) {
        for (int t = 0; t < threads; ++t) {
            std::fill(need.begin(), need.end(), 0);
            const StaticBlock block = entriesOf(s, t);
            for (int e = block.begin; e < block.end; ++e) {
                particlesOf(e, ids);
                const bool known = !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](int id) {
                    return id >= 0 && id < particleCount;
                });
                if (!known) {
                    teamSize = 0;
                    return false;
                }
                for (int id : ids) {
                    const int u = lastThread[id];
                    if (u >= 0 && u != t) {
                        need[u] = std::max(need[u], lastStage[id] + 1);
                    }
                }
            }
            for (int u = 0; u < threads; ++u) {
                if (need[u] > 0) {
                    waitOn.emplace_back(u, need[u]);
                }
            }
            waitBegin[static_cast<std::size_t>(s) * threads + t + 1] =
                static_cast<int>(waitOn.size());
        }
        // Within a stage no two threads share a particle, so the stage's touches can be
        // recorded once all its threads were looked at.
        for (int t = 0; t < threads; ++t) {
            const StaticBlock block = entriesOf(s, t);
            for (int e = block.begin; e < block.end; ++e) {
                particlesOf(e, ids);
                for (int id : ids) {
                    lastStage[id] = s;
                    lastThread[id] = t;
                }
            }
        }
    }
    progress = std::make_unique<Progress[]>(threads);
    base = 0;
    return true;
}

StaticBlock BatchSchedule::entriesOf(int stage, int thread) const {
    const Stage& s = stages[stage];
    if (!s.split) {
        return thread == 0 ? StaticBlock{s.from, s.to} : StaticBlock{s.from, s.from};
    }
    const StaticBlock block = staticBlock(s.to - s.from, thread, teamSize);
    return {s.from + block.begin, s.from + block.end};
}

void BatchSchedule::waitForInputs(int stage, int thread) const {
    const std::size_t slot = static_cast<std::size_t>(stage) * teamSize + thread;
    for (int k = waitBegin[slot]; k < waitBegin[slot + 1]; ++k) {
        const auto [other, stagesPast] = waitOn[k];
        const std::int64_t target = base + stagesPast;
        for (int spins = 0; progress[other].done.load(std::memory_order_acquire) < target;
             ++spins) {
            // Past a short spin the other thread is likely not running: give way.
            if (spins > 4096) {
                std::this_thread::yield();
            }
        }
    }
}

}  // namespace Kavri
