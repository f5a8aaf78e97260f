#pragma once

#include <cstdint>

namespace Kavri {

// The four header fields of a snapshot, copied without validating the file.
struct StateInfo {
    std::uint8_t version = 0;
    std::uint32_t frame = 0;
    double timestamp = 0.0;
    std::int32_t particle_count = 0;
};

}  // namespace Kavri
