/*
 * Encodes one property header into its compound's header block. A 32-bit info word packs the kind,
 * field width, POD type, extent, flags and metadata index. Variable-width fields follow: sample
 * count, change range and time-sampling index (non-compound only), then name and, unless indexed,
 * metadata.
 */
#include "io/alembic/property_header.h"

#include <algorithm>

namespace Kavri::Alembic {

namespace {

constexpr std::uint32_t kHasTimeSampling = 0x100;
constexpr std::uint32_t kHasChangeRange = 0x200;
constexpr std::uint32_t kHomogeneous = 0x400;
constexpr std::uint32_t kConstant = 0x800;

// Width of the variable-size fields: 1, 2 or 4 bytes, the narrowest that holds them all.
std::uint32_t sizeHint(std::size_t largest) {
    // Example: a largest value of 300 gives hint 1, so every sized field is 2 bytes.
    if (largest <= 0xff) {
        return 0;
    }
    if (largest <= 0xffff) {
        return 1;
    }
    return 2;
}

void appendSized(Bytes& out, std::uint32_t hint, std::size_t value) {
    switch (hint) {
        case 0:
            appendPod(out, static_cast<std::uint8_t>(value));
            break;
        case 1:
            appendPod(out, static_cast<std::uint16_t>(value));
            break;
        default:
            appendPod(out, static_cast<std::uint32_t>(value));
            break;
    }
}

}  // namespace

// Bool and Uint8 take 1 byte and Float64 takes 8; every other POD type is counted as 4 bytes.
std::size_t podSize(Pod pod) {
    switch (pod) {
        case Pod::Bool:
        case Pod::Uint8:
            return 1;
        case Pod::Float64:
            return 8;
        default:
            return 4;
    }
}

void appendPropertyHeader(Bytes& out, const PropertyHeader& h, MetadataTable& table) {
    const bool compound = h.kind == PropertyKind::Compound;
    const std::uint8_t mdIndex = table.indexOf(h.metadata);
    // A compound writes no sample fields, so only its name and metadata lengths decide the width.
    const std::size_t largest =
        compound ? std::max(h.metadata.size(), h.name.size())
                 : std::max({h.metadata.size(), h.name.size(), std::size_t{h.sampleCount},
                             std::size_t{h.timeSamplingIndex}});
    const std::uint32_t hint = sizeHint(largest);

    // The kind sits in the low two bits, the width hint in bits 2-3, and the metadata index from
    // bit 20 up.
    std::uint32_t info =
        static_cast<std::uint32_t>(h.kind) | hint << 2 | static_cast<std::uint32_t>(mdIndex) << 20;
    const bool constant = h.firstChanged == 0 && h.lastChanged == 0;
    // The range first = 1, last = sampleCount - 1 is implied and not stored. Example: 5 samples
    // changing from 1 to 4 need no fields, while 2 to 4 writes both.
    const bool changeRange =
        !constant && !(h.firstChanged == 1 && h.lastChanged + 1 == h.sampleCount);
    if (!compound) {
        if (h.scalarLike) {
            info |= 1;
        }
        // The POD type goes at bit 4 and the extent, masked to 8 bits, at bit 12.
        info |= static_cast<std::uint32_t>(h.pod) << 4 | (h.extent & 0xff) << 12;
        if (h.timeSamplingIndex != 0) {
            info |= kHasTimeSampling;
        }
        if (constant) {
            info |= kConstant;
        }
        if (changeRange) {
            info |= kHasChangeRange;
        }
        if (h.homogeneous) {
            info |= kHomogeneous;
        }
    }
    appendPod(out, info);

    if (!compound) {
        appendSized(out, hint, h.sampleCount);
        if (changeRange) {
            appendSized(out, hint, h.firstChanged);
            appendSized(out, hint, h.lastChanged);
        }
        if (h.timeSamplingIndex != 0) {
            appendSized(out, hint, h.timeSamplingIndex);
        }
    }
    appendSized(out, hint, h.name.size());
    appendBytes(out, h.name);
    // Metadata is written out only when the table gave no index for it.
    if (mdIndex == MetadataTable::kInline) {
        appendSized(out, hint, h.metadata.size());
        appendBytes(out, h.metadata);
    }
}

}  // namespace Kavri::Alembic
