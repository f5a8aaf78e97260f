#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Reads little-endian values from a byte buffer through a cursor. A read that would pass
// the end copies nothing, leaves the cursor where it was and answers false, so a damaged
// file can never make the reader look outside the buffer.
class ByteReader {
public:
    explicit ByteReader(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}

    bool readBytes(void* destination, std::size_t n);
    bool readU8(std::uint8_t& v) { return readBytes(&v, 1); }
    bool readU32(std::uint32_t& v);
    bool readI32(std::int32_t& v);
    bool readDouble(double& v);
    bool readVector(Vector3d& v);
    // x, y, z, w: the quaternion's storage order.
    bool readQuaternion(Quaterniond& q);
    // The length is checked against what is left before any memory is taken for it.
    bool readString(std::string& s, std::size_t length);
    bool skip(std::size_t n);

    std::size_t remaining() const { return bytes.size() - cursor; }
    std::size_t position() const { return cursor; }
    void seek(std::size_t offset) { cursor = offset; }

private:
    const std::vector<std::uint8_t>& bytes;
    std::size_t cursor = 0;
};

}  // namespace Kavri
