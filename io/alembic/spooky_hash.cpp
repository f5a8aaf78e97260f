/*
 * Computes SpookyHash V2's 128-bit digest. Inputs under 192 bytes take the short path, which mixes
 * four words 32 bytes at a time and folds the tail into two of them. Longer inputs mix a
 * twelve-word state once per 96-byte block, then absorb a zero-padded final block and run three
 * end rounds. spookyShortEnd is exposed so that callers can fold digests with the short path's
 * last step.
 */
#include "io/alembic/spooky_hash.h"

#include <array>
#include <cstring>

namespace Kavri::Alembic {

namespace {

constexpr std::uint64_t kConst = 0xdeadbeefdeadbeefULL;
constexpr std::size_t kNumVars = 12;
constexpr std::size_t kBlockSize = kNumVars * 8;  // 96
// 192 bytes: inputs shorter than this take the short path.
constexpr std::size_t kBufSize = 2 * kBlockSize;  // below this the short path is used

// Every rotation amount used in this file lies in 1..63, where both shifts are defined.
constexpr std::uint64_t rot(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// Input is read as little-endian words; memcpy keeps unaligned reads defined.
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

using State = std::array<std::uint64_t, kNumVars>;

// Each of the twelve words absorbs one input word, then stirs the words two, ten, eleven and one
// places on, mod 12; the index order is part of the hash.
void mix(const std::uint8_t* data, State& s) {
    static constexpr int kRot[kNumVars] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
    for (std::size_t i = 0; i < kNumVars; ++i) {
        s[i] += load64(data + 8 * i);
        s[(i + 2) % kNumVars] ^= s[(i + 10) % kNumVars];
        s[(i + 11) % kNumVars] ^= s[i];
        s[i] = rot(s[i], kRot[i]);
        s[(i + 11) % kNumVars] += s[(i + 1) % kNumVars];
    }
}

void endPartial(State& h) {
    static constexpr int kRot[kNumVars] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
    for (std::size_t i = 0; i < kNumVars; ++i) {
        const std::size_t a = (i + 11) % kNumVars;  // h11, h0, h1, ...
        const std::size_t b = (i + 1) % kNumVars;   // h1, h2, h3, ...
        h[a] += h[b];
        h[(i + 2) % kNumVars] ^= h[a];
        h[b] = rot(h[b], kRot[i]);
    }
}

// The final block is added word by word before three end rounds.
void end(const std::uint8_t* data, State& h) {
    for (std::size_t i = 0; i < kNumVars; ++i) {
        h[i] += load64(data + 8 * i);
    }
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

// Twelve steps cycle over the four words; step i rotates word i+2 and adds word i+3 to it, then
// xors the result into word i.
void shortMix(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3) {
    std::uint64_t* h[4] = {&h0, &h1, &h2, &h3};
    static constexpr int kRot[12] = {50, 52, 30, 41, 54, 48, 38, 37, 62, 34, 5, 36};
    for (int i = 0; i < 12; ++i) {
        std::uint64_t& x = *h[(i + 2) % 4];
        x = rot(x, kRot[i]);
        x += *h[(i + 3) % 4];
        *h[i % 4] ^= x;
    }
}

SpookyDigest shortHash(const std::uint8_t* p, std::size_t length, std::uint64_t seed1,
                       std::uint64_t seed2) {
    // For lengths up to 15 the loop below is skipped and the remainder is the whole length.
    std::size_t remainder = length % 32;
    std::uint64_t a = seed1, b = seed2, c = kConst, d = kConst;
    // Example: length 50 mixes one 32-byte chunk, then one 16-byte half, leaving a remainder of 2
    // for the tail.
    if (length > 15) {
        const std::uint8_t* endp = p + (length / 32) * 32;
        for (; p < endp; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }
    // The length goes into d's top byte; lengths here are below 192, so it fits in 8 bits.
    d += static_cast<std::uint64_t>(length) << 56;
    // The tail bytes fill c from the low end, then d; whole words are added as words.
    switch (remainder) {
        case 15:
            d += static_cast<std::uint64_t>(p[14]) << 48;
            [[fallthrough]];
        case 14:
            d += static_cast<std::uint64_t>(p[13]) << 40;
            [[fallthrough]];
        case 13:
            d += static_cast<std::uint64_t>(p[12]) << 32;
            [[fallthrough]];
        case 12:
            d += load32(p + 8);
            c += load64(p);
            break;
        case 11:
            d += static_cast<std::uint64_t>(p[10]) << 16;
            [[fallthrough]];
        case 10:
            d += static_cast<std::uint64_t>(p[9]) << 8;
            [[fallthrough]];
        case 9:
            d += static_cast<std::uint64_t>(p[8]);
            [[fallthrough]];
        case 8:
            c += load64(p);
            break;
        case 7:
            c += static_cast<std::uint64_t>(p[6]) << 48;
            [[fallthrough]];
        case 6:
            c += static_cast<std::uint64_t>(p[5]) << 40;
            [[fallthrough]];
        case 5:
            c += static_cast<std::uint64_t>(p[4]) << 32;
            [[fallthrough]];
        case 4:
            c += load32(p);
            break;
        case 3:
            c += static_cast<std::uint64_t>(p[2]) << 16;
            [[fallthrough]];
        case 2:
            c += static_cast<std::uint64_t>(p[1]) << 8;
            [[fallthrough]];
        case 1:
            c += static_cast<std::uint64_t>(p[0]);
            break;
        case 0:
            // An empty tail adds the constant to both words again.
            c += kConst;
            d += kConst;
            break;
    }
    spookyShortEnd(a, b, c, d);
    // The digest is the first two of the four words.
    return {a, b};
}

}  // namespace

void spookyShortEnd(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3) {
    std::uint64_t* h[4] = {&h0, &h1, &h2, &h3};
    static constexpr int kRot[11] = {15, 52, 26, 51, 28, 9, 47, 54, 32, 25, 63};
    // Rounds pair (3,2), (0,3), (1,0), (2,1), ... : h[a] ^= h[b]; h[b] = rot(h[b]); h[a] += h[b].
    for (int i = 0; i < 11; ++i) {
        std::uint64_t& a = *h[(i + 3) % 4];
        std::uint64_t& b = *h[(i + 2) % 4];
        a ^= b;
        b = rot(b, kRot[i]);
        a += b;
    }
}

SpookyDigest spookyHash128(const void* data, std::size_t length, std::uint64_t seed1,
                           std::uint64_t seed2) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Lengths 0 to 191 take the short path.
    if (length < kBufSize) {
        return shortHash(p, length, seed1, seed2);
    }

    State h;
    // The seeds and the constant fill the state in triples: seed1, seed2, constant, four times.
    for (std::size_t i = 0; i < kNumVars; i += 3) {
        h[i] = seed1;
        h[i + 1] = seed2;
        h[i + 2] = kConst;
    }
    const std::size_t blocks = length / kBlockSize;
    for (std::size_t i = 0; i < blocks; ++i) {
        mix(p + i * kBlockSize, h);
    }

    // The last partial block is zero-padded and carries its length in its final byte.
    const std::size_t remainder = length - blocks * kBlockSize;
    // Example: length 200 gives 2 blocks and a remainder of 8, so the buffer holds 8 bytes and its
    // last byte is 8; a remainder of 0 leaves an all-zero block.
    std::uint8_t buf[kBlockSize] = {};
    if (remainder > 0) {
        std::memcpy(buf, p + blocks * kBlockSize, remainder);
    }
    buf[kBlockSize - 1] = static_cast<std::uint8_t>(remainder);
    end(buf, h);
    // The digest is the first two state words.
    return {h[0], h[1]};
}

}  // namespace Kavri::Alembic
