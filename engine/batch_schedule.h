#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/parallel.h"
#include "engine/work_pool.h"

namespace Kavri {

// Orders the batch walk between whichever threads run it. The walk (every batch entry, in
// walk order) is cut into contiguous chunks; one thread solves a chunk in entry order.
// A chunk runs only once its predecessors finished: for each particle it touches, the last
// earlier chunk that touched it. So every particle sees its solves in walk order, whoever
// runs which chunk, and the results are those of the serial walk.
//
// Each chunk is anchored at a particle. A walk is run in lanes: lane l of L prefers the
// chunks anchored in the l-th of L equal shares of the particle range, so one thread keeps
// solving the same stretch of cloth, batch after batch, with its particles in its own cache.
// A thread claims a chunk only once its predecessors finished. A lane whose next chunk must
// wait runs a later one of its own that is ready, or else the oldest unclaimed chunk, so no
// claimed chunk ever waits and a thread that lost its core holds up at most the chunk it is
// running.
class BatchSchedule {
public:
    // Fills `out` with the particles entry `e` reads or moves; false when they are unknown.
    using ParticlesOf = std::function<bool(int e, std::vector<int>& out)>;

    // Plans the chunks [chunkBegin[c], chunkBegin[c + 1]), anchored at the particles
    // chunkAnchor[c], over `particleCount` particles. A chunk with an entry whose particles
    // are unknown, or name one outside [0, particleCount), is ordered after every earlier
    // chunk and before every later one.
    void plan(std::span<const int> chunkBegin, std::span<const int> chunkAnchor, int particleCount,
              const ParticlesOf& particlesOf);
    void clear();
    bool isPlanned() const { return planned; }

    int chunkCount() const { return static_cast<int>(chunkBegin.size()) - 1; }
    StaticBlock entriesOf(int chunk) const { return {chunkBegin[chunk], chunkBegin[chunk + 1]}; }
    // The earlier chunks `chunk` waits for, ascending.
    std::span<const int> predecessorsOf(int chunk) const {
        return {predecessors.data() + predecessorBegin[chunk],
                predecessors.data() + predecessorBegin[chunk + 1]};
    }
    // The lane of `lanes` that prefers `chunk`.
    int laneOf(int chunk, int lanes) const {
        return static_cast<int>((static_cast<std::int64_t>(chunkShare[chunk]) * lanes) >>
                                kShareBits);
    }

    // Before each walk, on the thread that starts it, for a walk in `lanes` lanes: claims
    // and finishes of earlier walks no longer count.
    void beginWalk(int lanes);
    // The lane the calling thread runs in this walk: `preferred` unless another thread took
    // it, else the lowest lane left; -1 when every lane is taken.
    int claimLane(int preferred, int lanes);
    // Whether every predecessor of `chunk` finished in this walk.
    bool inputsReady(int chunk) const;
    void finish(int chunk) { state[chunk].finished.store(walk, std::memory_order_release); }
    // Takes `chunk` for the calling thread; false when another thread took it in this walk.
    bool claim(int chunk) {
        return state[chunk].claimed.exchange(walk, std::memory_order_acq_rel) != walk;
    }
    bool isClaimed(int chunk) const {
        return state[chunk].claimed.load(std::memory_order_acquire) == walk;
    }
    // The lowest chunk no thread claimed in this walk (chunkCount() when none is left).
    int oldestUnclaimed();

    // Runs lane `lane` of the lanes beginWalk named, calling solve(chunk) for each chunk it
    // claims: the first ready one among its next few own chunks; when none is ready, and
    // after its own are all claimed, the oldest unclaimed chunk once that one is ready.
    // Returns when every chunk of the walk is claimed and those it claimed are finished.
    // Every chunk is solved once when each of those lanes runs.
    template <class Solve>
    void runLane(int lane, Solve&& solve);

private:
    void listLaneChunks(int lanes);

    // Anchors are kept as shares of the particle range in units of 2^-kShareBits.
    static constexpr int kShareBits = 16;
    // How many of its next unclaimed chunks a lane looks through for one it may run: about
    // its chunks of one batch in a team of 8, whose middle ones wait only for the lane's
    // own. It sets only the speed.
    static constexpr int kLookAhead = 8;

    struct alignas(64) ChunkState {
        std::atomic<std::uint32_t> finished{0};
        std::atomic<std::uint32_t> claimed{0};
    };

    bool planned = false;
    std::vector<int> chunkBegin;
    std::vector<int> chunkShare;
    std::vector<int> predecessorBegin;
    std::vector<int> predecessors;
    std::unique_ptr<ChunkState[]> state;
    // Which walk last took each lane (the same cache-line layout as a chunk's state).
    std::unique_ptr<ChunkState[]> laneState;
    int laneCapacity = 0;
    // The chunks of each lane of a walk in `listedLanes` lanes, ascending: lane l's are
    // laneChunks[laneChunkBegin[l] .. laneChunkBegin[l + 1]). Listed again only when the
    // number of lanes changes.
    std::vector<int> laneChunks;
    std::vector<int> laneChunkBegin;
    int listedLanes = 0;
    // Below it every chunk is claimed in this walk; lanes only ever move it forward.
    alignas(64) std::atomic<int> oldestHint{0};
    std::uint32_t walk = 0;
};

template <class Solve>
void BatchSchedule::runLane(int lane, Solve&& solve) {
    const int count = chunkCount();
    // A thread that found every lane taken (-1) owns nothing and only takes the oldest.
    const bool listed = lane >= 0 && lane < listedLanes;
    const int* own = listed ? laneChunks.data() + laneChunkBegin[lane] : nullptr;
    const int ownCount = listed ? laneChunkBegin[lane + 1] - laneChunkBegin[lane] : 0;
    // The place in `own` of the first of the lane's chunks at or after `from` that no
    // thread claimed yet.
    auto nextOwn = [&](int from) {
        while (from < ownCount && isClaimed(own[from])) {
            ++from;
        }
        return from;
    };
    // The first of the lane's next few unclaimed chunks whose inputs are ready, or -1. A
    // lane whose next chunk waits for a neighbour's work can go on with its chunks further
    // in, which touch only particles it solved itself.
    int first = nextOwn(0);
    auto readyOwn = [&] {
        first = nextOwn(first);
        for (int k = first, looked = 0; k < ownCount && looked < kLookAhead; k = nextOwn(k + 1)) {
            if (inputsReady(own[k])) {
                return own[k];
            }
            ++looked;
        }
        return -1;
    };
    auto solveClaimed = [&](int chunk) {
        solve(chunk);
        finish(chunk);
    };
    for (;;) {
        const int ready = readyOwn();
        if (ready >= 0) {
            if (claim(ready)) {
                solveClaimed(ready);
            }
            continue;
        }
        const int oldest = oldestUnclaimed();
        if (oldest >= count) {
            return;  // every chunk is claimed, the lane's own too
        }
        if (inputsReady(oldest)) {
            if (claim(oldest)) {
                solveClaimed(oldest);
            }
            continue;
        }
        // Nothing this lane may run yet: the chunks it needs are being solved.
        WorkPool::waitUntil([&] {
            if (readyOwn() >= 0) {
                return true;
            }
            const int next = oldestUnclaimed();
            return next >= count || inputsReady(next);
        });
    }
}

}  // namespace Kavri
