#pragma once

#include <cstddef>
#include <string>

namespace Kavri {

// The largest snapshot the serializer saves and loads, in one place so that the two always
// agree. Internal to the serializer: only it and its tests include this header.
class SnapshotLimit {
public:
    SnapshotLimit() = delete;

    // StateSerializer::kMaxFileBytes unless a test has lowered it.
    static std::size_t maxFileBytes();
    // The limit as messages give it: "2048 MiB", or bytes when it is no whole number of MiB.
    static std::string describe();

    // For tests only, which check the limit without writing gigabytes: the limit until the
    // next call, never above kMaxFileBytes (so every count stays within its 32 bits);
    // zero restores kMaxFileBytes.
    static void overrideForTesting(std::size_t bytes);
};

}  // namespace Kavri
