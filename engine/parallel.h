#pragma once

namespace Kavri {

// Loops over fewer items than this run on the calling thread: starting a team costs more
// than the work. Every such loop writes disjoint items (or adds atomically), so the result
// is the same either way.
inline constexpr int kMinParallelItems = 512;
// Inside the solver's one team per iteration no team is started: a batch split over it
// costs only the barrier that closes it, so much narrower batches are worth splitting.
inline constexpr int kMinParallelBatch = 128;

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

}  // namespace Kavri
