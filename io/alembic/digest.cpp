/*
 * Produces the 128-bit digests the archive stores, each packed as two little-endian 64-bit words.
 * Sample keys and property or object hashes use different hash functions, and foldDigest chains
 * per-sample digests into a running one.
 */
#include "io/alembic/digest.h"

#include <murmurhash.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "io/alembic/spooky_hash.h"

namespace Kavri::Alembic {

std::uint64_t Digest::word(int i) const {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + 8 * i, 8);
    return w;
}

Digest Digest::fromWords(std::uint64_t first, std::uint64_t second) {
    Digest d;
    std::memcpy(d.bytes.data(), &first, 8);
    std::memcpy(d.bytes.data() + 8, &second, 8);
    return d;
}

Digest sampleKey(std::span<const std::uint8_t> values) {
    // The library's length parameter is 32 bits wide.
    if (values.size() > UINT_MAX) {
        throw std::length_error("sample too large to hash");
    }
    std::uint64_t out[2];
    lmmh_x64_128(values.data(), static_cast<unsigned int>(values.size()), 0, out);
    return Digest::fromWords(out[0], out[1]);
}

Digest spookyDigest(std::span<const std::uint8_t> bytes) {
    const SpookyDigest h = spookyHash128(bytes.data(), bytes.size());
    return Digest::fromWords(h.h1, h.h2);
}

Digest foldDigest(const Digest& running, const Digest& next) {
    // All four words feed the end step, and only the first two state words become the folded
    // result.
    std::uint64_t h0 = running.word(0), h1 = running.word(1);
    std::uint64_t h2 = next.word(0), h3 = next.word(1);
    spookyShortEnd(h0, h1, h2, h3);
    return Digest::fromWords(h0, h1);
}

}  // namespace Kavri::Alembic
