#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Kavri::Alembic {

// A 128-bit hash as the archive stores it: first word then second word, little-endian.
struct Digest {
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const Digest&) const = default;
    std::uint64_t word(int i) const;
    static Digest fromWords(std::uint64_t first, std::uint64_t second);
};

// Sample keys: MurmurHash3 x64 128 with seed 0 over the value bytes.
Digest sampleKey(std::span<const std::uint8_t> values);
// Property and object hashes: SpookyHash V2 128 with both seeds 0.
Digest spookyDigest(std::span<const std::uint8_t> bytes);
// Folds the next per-sample digest into a property's running hash.
Digest foldDigest(const Digest& running, const Digest& next);

}  // namespace Kavri::Alembic
