/*
 * Pins spookyDigest and sampleKey to fixed digests. Each HashCase pairs a hash function with its
 * input bytes, and the parameterised test hex-encodes the resulting digest and compares it with
 * the expected text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/alembic/digest.h"
#include "io/alembic/spooky_hash.h"

namespace Kavri::Alembic {
namespace {

// Lowercase hex, high nibble first, two characters per byte, so a 16-byte digest becomes 32
// characters.
std::string hex(const Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const std::uint8_t b : d.bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Bytes 0, 1, 2 and so on, wrapping after 255; for 200 bytes the last one is 199.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// Encodes each value as four little-endian bytes whatever the host's byte order; for example, 3
// becomes 03 00 00 00.
std::vector<std::uint8_t> int32s(std::vector<std::int32_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + b] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[i]) >> (8 * b));
        }
    }
    return bytes;
}

struct HashCase {
    const char* what;
    Digest (*hash)(std::span<const std::uint8_t>);
    std::vector<std::uint8_t> input;
    const char* expected;
};

// Lets gtest name a case by its description instead of printing the whole input vector.
void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.what;
}

class ArchiveHashes : public ::testing::TestWithParam<HashCase> {};

TEST_P(ArchiveHashes, MatchReferenceValues) {
    const HashCase& c = GetParam();
    EXPECT_EQ(hex(c.hash(c.input)), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    KnownValues, ArchiveHashes,
    ::testing::Values(
        HashCase{"spooky, no bytes", spookyDigest, {}, "1909f56bfc062723c751e8b465ee728b"},
        HashCase{"spooky, 200 bytes (block path)", spookyDigest, counting(200),
                 "725f837076a837fef24b6280c60ea0a2"},
        HashCase{"murmur, i32 [0,1,2]", sampleKey, int32s({0, 1, 2}),
                 "83bc3ec3f049daf0c0d9f0a4b3b3e26d"},
        HashCase{"murmur, i32 [3]", sampleKey, int32s({3}), "3ba1d27b7fde4848a86e865c6c402dfa"},
        HashCase{"murmur, no bytes", sampleKey, {}, "00000000000000000000000000000000"}));

}  // namespace
}  // namespace Kavri::Alembic
