#pragma once

#include <cstddef>
#include <cstdint>

namespace Kavri::Alembic {

// The layout of an Alembic archive as its writer and its reader both take it. The Ogawa
// container: a 16-byte header ("Ogawa", the frozen flag, the version 0 1, the root group's
// offset), then data blocks and groups.

// Reference to a block from its parent group: a group's offset, or a data block's offset with
// the top bit set.
using Ref = std::uint64_t;

inline constexpr Ref kEmptyGroup = 0;
inline constexpr Ref kDataFlag = 0x8000000000000000ULL;
inline constexpr Ref kEmptyData = kDataFlag;

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr char kOgawaMagic[] = {'O', 'g', 'a', 'w', 'a'};
inline constexpr std::size_t kFrozenFlagOffset = 5;
// Set once the archive is complete; a file still being written holds 0 there.
inline constexpr std::uint8_t kFrozen = 0xff;
inline constexpr std::size_t kVersionOffset = 6;
inline constexpr std::uint8_t kVersion[] = {0x00, 0x01};
inline constexpr std::size_t kRootOffset = 8;

// Alembic on top: property kinds and the plain-old-data codes of property headers, and the
// key every sample's data block starts with.
enum class PropertyKind : std::uint32_t { Compound = 0, Scalar = 1, Array = 2 };
enum class Pod : std::uint32_t {
    Bool = 0,
    Uint8 = 1,
    Uint32 = 5,
    Int32 = 6,
    Float32 = 10,
    Float64 = 11
};
inline constexpr std::size_t kSampleKeySize = 16;

}  // namespace Kavri::Alembic
