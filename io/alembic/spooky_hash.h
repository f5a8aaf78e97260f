#pragma once

#include <cstddef>
#include <cstdint>

namespace Kavri::Alembic {

// Bob Jenkins' SpookyHash V2, 128-bit variant. No Debian package ships it, and the archive's
// property and object hashes must match what other Alembic tools compute.
struct SpookyDigest {
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
};

SpookyDigest spookyHash128(const void* data, std::size_t length, std::uint64_t seed1 = 0,
                           std::uint64_t seed2 = 0);

// The final mixing step of the short path on four words; the archive folds per-sample digests
// into a running hash with it. Updates h0 and h1 (and scratches h2, h3).
void spookyShortEnd(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3);

}  // namespace Kavri::Alembic
