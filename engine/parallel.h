#pragma once

#include <algorithm>

#include "engine/work_pool.h"

namespace Kavri {

// Loops over fewer items than this run on the calling thread: handing out the work costs
// more than the work. Every such loop writes disjoint items (or adds atomically), so the
// result is the same either way.
inline constexpr int kMinParallelItems = 512;
// Items per chunk of a parallelFor: enough work per claim to hide its cost.
inline constexpr int kItemsPerChunk = 1024;

// The items [begin, end) that thread `thread` of a team of `threads` takes in the static
// split of `count` items: q = count / threads each, and one more for the first
// count % threads threads. Loops that must know who touches what split by this themselves
// rather than trust a runtime's split.
struct StaticBlock {
    int begin;
    int end;
};

inline StaticBlock staticBlock(int count, int thread, int threads) {
    const int q = count / threads;
    const int r = count % threads;
    const int begin = thread < r ? thread * (q + 1) : r + thread * q;
    return {begin, begin + (thread < r ? q + 1 : q)};
}

// Calls body(begin, end) on blocks covering [0, count) once each, on the calling thread's
// team (WorkPool::teamSize()), for loops whose items do not depend on each other.
template <class Body>
void parallelFor(int count, Body&& body) {
    if (count <= 0) {
        return;
    }
    if (count < kMinParallelItems) {
        body(0, count);
        return;
    }
    const int chunks = (count + kItemsPerChunk - 1) / kItemsPerChunk;
    WorkPool::instance().run(chunks, WorkPool::teamSize(), [&](int c) {
        body(c * kItemsPerChunk, std::min(count, (c + 1) * kItemsPerChunk));
    });
}

}  // namespace Kavri
