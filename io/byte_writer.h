#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Appends little-endian values to a growing byte buffer, whatever the host's byte order.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t reserve) { bytes.reserve(reserve); }

    void writeBytes(const void* data, std::size_t n);
    void writeU8(std::uint8_t v) { bytes.push_back(v); }
    void writeU32(std::uint32_t v);
    void writeI32(std::int32_t v) { writeU32(static_cast<std::uint32_t>(v)); }
    void writeDouble(double v);
    void writeVector(const Vector3d& v);
    // x, y, z, w: the quaternion's storage order.
    void writeQuaternion(const Quaterniond& q);
    void writeString(const std::string& s) { writeBytes(s.data(), s.size()); }
    // Overwrites four bytes already written at `offset`.
    void patchU32(std::size_t offset, std::uint32_t v);

    std::vector<std::uint8_t> bytes;
};

}  // namespace Kavri
