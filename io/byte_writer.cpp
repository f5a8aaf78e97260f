/*
 * Encodes values by appending them to the public bytes vector, least significant byte first. This
 * is the same layout ByteReader decodes, so each write pairs with the read of the same name.
 */
#include "io/byte_writer.h"

#include <bit>
#include <cstring>

namespace Kavri {

void ByteWriter::writeBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

void ByteWriter::writeU32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // The value is shifted, then truncated to its low byte, so v = 0x01020304 appends 04 03 02
        // 01.
        bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void ByteWriter::writeDouble(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
}

void ByteWriter::writeVector(const Vector3d& v) {
    writeDouble(v.x());
    writeDouble(v.y());
    writeDouble(v.z());
}

void ByteWriter::writeQuaternion(const Quaterniond& q) {
    writeDouble(q.x());
    writeDouble(q.y());
    writeDouble(q.z());
    writeDouble(q.w());
}

// This lets a value be filled in after the bytes that follow it have been written. offset + 3 must
// already lie within bytes.
void ByteWriter::patchU32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace Kavri
