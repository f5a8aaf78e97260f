#include "io/snapshot_limit.h"

#include <algorithm>
#include <atomic>

#include "io/state_serializer.h"

namespace Kavri {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Zero while nothing overrides the limit. Atomic: snapshots may be saved from any thread.
std::atomic<std::size_t> overridden{0};

}  // namespace

std::size_t SnapshotLimit::maxFileBytes() {
    const std::size_t bytes = overridden.load(std::memory_order_relaxed);
    return bytes == 0 ? StateSerializer::kMaxFileBytes : bytes;
}

std::string SnapshotLimit::describe() {
    const std::size_t bytes = maxFileBytes();
    if (bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

void SnapshotLimit::overrideForTesting(std::size_t bytes) {
    overridden.store(std::min(bytes, StateSerializer::kMaxFileBytes), std::memory_order_relaxed);
}

}  // namespace Kavri
