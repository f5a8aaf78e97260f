#pragma once

namespace Kavri {

// Loops over fewer items than this run on the calling thread: starting a team costs more
// than the work. Every such loop writes disjoint items (or adds atomically), so the result
// is the same either way.
inline constexpr int kMinParallelItems = 512;

}  // namespace Kavri
