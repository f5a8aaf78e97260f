#pragma once

#include <algorithm>

#include "engine/work_pool.h"

namespace Kavri {

// Both are this code's own choices and set only the speed.
// Loops over fewer items than this run on the calling thread: handing out the work costs
// more than the work. Every such loop writes disjoint items (or adds atomically), so the
// result is the same either way.
inline constexpr int kMinParallelItems = 512;
// Items per chunk of a parallelFor at most: enough work per claim to hide its cost. A
// smaller loop is cut into one chunk per team member, so every member has work of its own.
inline constexpr int kItemsPerChunk = 1024;

// The items [begin, end) that thread `thread` of a team of `threads` takes in the static
// split of `count` items: q = count / threads each, and one more for the first
// count % threads threads. The work pool gives each member of a job its share of the
// chunks by it.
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

// The number of chunks of `itemsPerChunk` items (the last one shorter) that cover `count`.
inline int chunkCount(int count, int itemsPerChunk) {
    return count <= 0 ? 0 : (count - 1) / itemsPerChunk + 1;
}

// Calls body(chunk, begin, end) once for each chunk of `itemsPerChunk` items covering
// [0, count), on the calling thread's team (WorkPool::teamSize()). Chunk c covers
// [c * itemsPerChunk, min(count, (c + 1) * itemsPerChunk)) whoever runs it, so a loop that
// keeps a partial result per chunk and combines them in chunk order gets the same result
// on any team. Fewer than kMinParallelItems items run in order on the calling thread.
template <class Body>
void parallelChunks(int count, int itemsPerChunk, Body&& body) {
    const int chunks = chunkCount(count, itemsPerChunk);
    auto runChunk = [&](int c) {
        body(c, c * itemsPerChunk, std::min(count, (c + 1) * itemsPerChunk));
    };
    if (count < kMinParallelItems) {
        for (int c = 0; c < chunks; ++c) {
            runChunk(c);
        }
        return;
    }
    WorkPool::instance().run(chunks, WorkPool::teamSize(), runChunk);
}

// Calls body(begin, end) on blocks covering [0, count) once each, on the calling thread's
// team, for loops whose items do not depend on each other. Member m of the team starts on
// the m-th share of the items, as the batch walk's lane m solves the m-th share of the
// particles, so a particle loop finds its items in the cache of the thread that last
// touched them.
template <class Body>
void parallelFor(int count, Body&& body) {
    const int team = std::max(1, WorkPool::teamSize());
    const int itemsPerChunk = std::clamp(count / team + (count % team != 0), 1, kItemsPerChunk);
    parallelChunks(count, itemsPerChunk, [&](int, int begin, int end) { body(begin, end); });
}

}  // namespace Kavri
