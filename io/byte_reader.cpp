/*
 * Decodes little-endian integers, doubles, vectors, quaternions and strings from a borrowed byte
 * vector by moving a cursor forward. Each read first checks its length against remaining(), so a
 * failed read leaves the cursor where it was. The vector and quaternion reads check their whole
 * size first, which is why they can ignore the results of the single double reads.
 */
#include "io/byte_reader.h"

#include <array>
#include <bit>
#include <cstring>

namespace Kavri {

bool ByteReader::readBytes(void* destination, std::size_t n) {
    // This compares against remaining() rather than cursor + n, so a huge n cannot overflow the
    // test.
    if (n > remaining()) {
        return false;
    }
    // A zero-length read skips memcpy, whose pointers must be valid even when it copies nothing.
    if (n > 0) {
        std::memcpy(destination, bytes.data() + cursor, n);
    }
    cursor += n;
    return true;
}

bool ByteReader::readU32(std::uint32_t& v) {
    std::array<std::uint8_t, 4> b;
    if (!readBytes(b.data(), b.size())) {
        return false;
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
        // Byte i carries bits 8i to 8i+7, so the bytes 01 02 00 00 give 0x0201 = 513.
        v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    }
    return true;
}

bool ByteReader::readI32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!readU32(u)) {
        return false;
    }
    // The conversion wraps modulo 2^32, so 0xFFFFFFFF gives -1.
    v = static_cast<std::int32_t>(u);
    return true;
}

bool ByteReader::readDouble(double& v) {
    std::array<std::uint8_t, 8> b;
    if (!readBytes(b.data(), b.size())) {
        return false;
    }
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) {
        u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    }
    v = std::bit_cast<double>(u);
    return true;
}

bool ByteReader::readVector(Vector3d& v) {
    // Three doubles take 24 bytes, and checking them up front means a short buffer leaves all of v
    // untouched.
    if (remaining() < 24) {
        return false;
    }
    readDouble(v.x());
    readDouble(v.y());
    readDouble(v.z());
    return true;
}

bool ByteReader::readQuaternion(Quaterniond& q) {
    if (remaining() < 32) {
        return false;
    }
    readDouble(q.x());
    readDouble(q.y());
    readDouble(q.z());
    readDouble(q.w());
    return true;
}

bool ByteReader::readString(std::string& s, std::size_t length) {
    if (length > remaining()) {
        return false;
    }
    s.assign(reinterpret_cast<const char*>(bytes.data() + cursor), length);
    cursor += length;
    return true;
}

bool ByteReader::skip(std::size_t n) {
    if (n > remaining()) {
        return false;
    }
    cursor += n;
    return true;
}

}  // namespace Kavri
