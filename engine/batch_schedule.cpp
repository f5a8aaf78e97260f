#include "engine/batch_schedule.h"

#include <algorithm>

namespace Kavri {

void BatchSchedule::plan(std::span<const int> begins, std::span<const int> anchors,
                         int particleCount, const ParticlesOf& particlesOf) {
    clear();
    const int count = static_cast<int>(anchors.size());
    chunkBegin.assign(begins.begin(), begins.begin() + count + 1);
    chunkShare.resize(count);
    for (int c = 0; c < count; ++c) {
        const std::int64_t anchor = std::clamp(anchors[c], 0, std::max(0, particleCount - 1));
        chunkShare[c] = static_cast<int>((anchor << kShareBits) / std::max(1, particleCount));
    }
    predecessorBegin.push_back(0);
    // The last chunk that touched each particle so far.
    std::vector<int> last(particleCount, -1);
    std::vector<int> ids;
    std::vector<int> waits;
    for (int chunk = 0; chunk < count; ++chunk) {
        const int from = chunkBegin[chunk];
        const int to = chunkBegin[chunk + 1];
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
        predecessorBegin.push_back(static_cast<int>(predecessors.size()));
    }
    // Fresh flags hold 0, which no walk has (see beginWalk), so the walk count goes on.
    state = std::make_unique<ChunkState[]>(count);
    oldestHint.store(0, std::memory_order_relaxed);
    listedLanes = 0;
    planned = true;
}

void BatchSchedule::clear() {
    planned = false;
    chunkBegin.assign(1, 0);
    chunkShare.clear();
    predecessorBegin.clear();
    predecessors.clear();
    state.reset();
    listedLanes = 0;
}

void BatchSchedule::beginWalk(int lanes) {
    if (lanes > laneCapacity) {
        laneState = std::make_unique<ChunkState[]>(lanes);
        laneCapacity = lanes;
    }
    if (lanes != listedLanes) {
        listLaneChunks(lanes);
    }
    // A flag holds the number of the walk that last set it; when the count wraps, flags set
    // 2^32 walks ago must not pass for this walk's.
    if (++walk == 0) {
        for (int c = 0; c < chunkCount(); ++c) {
            state[c].finished.store(0, std::memory_order_relaxed);
            state[c].claimed.store(0, std::memory_order_relaxed);
        }
        for (int lane = 0; lane < laneCapacity; ++lane) {
            laneState[lane].claimed.store(0, std::memory_order_relaxed);
        }
        walk = 1;
    }
    oldestHint.store(0, std::memory_order_relaxed);
}

void BatchSchedule::listLaneChunks(int lanes) {
    laneChunkBegin.assign(lanes + 1, 0);
    for (int c = 0; c < chunkCount(); ++c) {
        ++laneChunkBegin[laneOf(c, lanes) + 1];
    }
    for (int lane = 0; lane < lanes; ++lane) {
        laneChunkBegin[lane + 1] += laneChunkBegin[lane];
    }
    laneChunks.resize(chunkCount());
    std::vector<int> next(laneChunkBegin.begin(), laneChunkBegin.end() - 1);
    for (int c = 0; c < chunkCount(); ++c) {
        laneChunks[next[laneOf(c, lanes)]++] = c;
    }
    listedLanes = lanes;
}

int BatchSchedule::claimLane(int preferred, int lanes) {
    auto take = [&](int lane) {
        return laneState[lane].claimed.exchange(walk, std::memory_order_acq_rel) != walk;
    };
    if (preferred >= 0 && preferred < lanes && take(preferred)) {
        return preferred;
    }
    for (int lane = 0; lane < lanes; ++lane) {
        if (take(lane)) {
            return lane;
        }
    }
    return -1;
}

bool BatchSchedule::inputsReady(int chunk) const {
    for (int p : predecessorsOf(chunk)) {
        if (state[p].finished.load(std::memory_order_acquire) != walk) {
            return false;
        }
    }
    return true;
}

int BatchSchedule::oldestUnclaimed() {
    const int count = chunkCount();
    const int hint = oldestHint.load(std::memory_order_relaxed);
    int oldest = hint;
    while (oldest < count && isClaimed(oldest)) {
        ++oldest;
    }
    // Claims last for the whole walk, so every chunk below any value stored here is
    // claimed, even when a slower lane stores a lower one after a faster lane's.
    if (oldest != hint) {
        oldestHint.store(oldest, std::memory_order_relaxed);
    }
    return oldest;
}

}  // namespace Kavri
