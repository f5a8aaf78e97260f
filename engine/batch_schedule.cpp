#include "engine/batch_schedule.h"

#include <algorithm>

#include "engine/work_pool.h"

namespace Kavri {

void BatchSchedule::plan(int entryCount, int chunkSize, int particleCount,
                         const ParticlesOf& particlesOf) {
    clear();
    chunkSize = std::max(1, chunkSize);
    chunkBegin.push_back(0);
    predecessorBegin.push_back(0);
    // The last chunk that touched each particle so far.
    std::vector<int> last(particleCount, -1);
    std::vector<int> ids;
    std::vector<int> waits;
    for (int from = 0; from < entryCount; from += chunkSize) {
        const int chunk = static_cast<int>(chunkBegin.size()) - 1;
        const int to = std::min(entryCount, from + chunkSize);
        waits.clear();
        bool unknown = false;
        for (int e = from; e < to && !unknown; ++e) {
            ids.clear();
            unknown = !particlesOf(e, ids) || std::any_of(ids.begin(), ids.end(), [&](int id) {
                return id < 0 || id >= particleCount;
            });
            if (!unknown) {
                for (int id : ids) {
                    waits.push_back(last[id]);
                }
            }
        }
        if (unknown) {
            // Waiting for every particle's last chunk waits for every earlier chunk.
            waits.assign(last.begin(), last.end());
            std::fill(last.begin(), last.end(), chunk);
        } else {
            for (int e = from; e < to; ++e) {
                ids.clear();
                particlesOf(e, ids);
                for (int id : ids) {
                    last[id] = chunk;
                }
            }
        }
        std::sort(waits.begin(), waits.end());
        waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
        for (int w : waits) {
            if (w >= 0 && w != chunk) {
                predecessors.push_back(w);
            }
        }
        chunkBegin.push_back(to);
        predecessorBegin.push_back(static_cast<int>(predecessors.size()));
    }
    done = std::make_unique<Done[]>(chunkBegin.size());
    walk = 0;
    planned = true;
}

void BatchSchedule::clear() {
    planned = false;
    chunkBegin.clear();
    predecessorBegin.clear();
    predecessors.clear();
    done.reset();
}

bool BatchSchedule::inputsReady(int chunk) const {
    for (int p : predecessorsOf(chunk)) {
        if (done[p].walk.load(std::memory_order_acquire) != walk) {
            return false;
        }
    }
    return true;
}

void BatchSchedule::waitForInputs(int chunk) const {
    for (int p : predecessorsOf(chunk)) {
        WorkPool::waitUntil([&] { return done[p].walk.load(std::memory_order_acquire) == walk; });
    }
}

}  // namespace Kavri
