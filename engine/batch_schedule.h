#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/parallel.h"

namespace Kavri {

// Orders the batch walk between whichever threads run it. The walk (every batch entry, in
// batch order) is cut into contiguous chunks; one thread solves a chunk in entry order.
// Before it starts a chunk it waits for the chunk's predecessors: for each particle the
// chunk touches, the last earlier chunk that touched it. So every particle sees its solves
// in walk order, whoever runs which chunk, and the results are those of the serial walk.
// Chunks are claimed in increasing order, so a predecessor is always claimed already.
class BatchSchedule {
public:
    // Fills `out` with the particles entry `e` reads or moves; false when they are unknown.
    using ParticlesOf = std::function<bool(int e, std::vector<int>& out)>;

    // Plans `entryCount` entries in chunks of `chunkSize`. An entry whose particles are
    // unknown, or name one outside [0, particleCount), is ordered after every earlier
    // chunk and before every later one.
    void plan(int entryCount, int chunkSize, int particleCount, const ParticlesOf& particlesOf);
    void clear();
    bool isPlanned() const { return planned; }

    int chunkCount() const { return static_cast<int>(chunkBegin.size()) - 1; }
    StaticBlock entriesOf(int chunk) const { return {chunkBegin[chunk], chunkBegin[chunk + 1]}; }
    // The earlier chunks `chunk` waits for, ascending.
    std::span<const int> predecessorsOf(int chunk) const {
        return {predecessors.data() + predecessorBegin[chunk],
                predecessors.data() + predecessorBegin[chunk + 1]};
    }

    // Before each walk, on the thread that starts it: chunks done in earlier walks no
    // longer count.
    void beginWalk() { ++walk; }
    // Whether every predecessor of `chunk` is done in this walk.
    bool inputsReady(int chunk) const;
    // Waits (spin, then yield) until inputsReady(chunk).
    void waitForInputs(int chunk) const;
    void finish(int chunk) { done[chunk].walk.store(walk, std::memory_order_release); }

private:
    struct alignas(64) Done {
        std::atomic<std::uint32_t> walk{0};
    };

    bool planned = false;
    std::vector<int> chunkBegin;
    std::vector<int> predecessorBegin;
    std::vector<int> predecessors;
    std::unique_ptr<Done[]> done;
    std::uint32_t walk = 0;
};

}  // namespace Kavri
