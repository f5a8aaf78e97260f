#pragma once

#include <cstdint>
#include <string>

#include "io/alembic/byte_buffer.h"
#include "io/alembic/digest.h"
#include "io/alembic/metadata.h"
#include "io/alembic/ogawa_writer.h"

namespace Kavri::Alembic {

std::size_t podSize(Pod pod);

struct PropertyHeader {
    std::string name;
    std::string metadata;
    PropertyKind kind = PropertyKind::Compound;
    Pod pod = Pod::Int32;
    std::uint32_t extent = 0;
    bool scalarLike = false;  // an array whose stored samples all held one element
    bool homogeneous = false;
    std::uint32_t sampleCount = 0;
    std::uint32_t firstChanged = 0;
    std::uint32_t lastChanged = 0;
    std::uint32_t timeSamplingIndex = 0;
};

// A property whose blocks are on disk: what its parent compound records about it.
struct WrittenProperty {
    PropertyHeader header;
    Ref group = kEmptyGroup;
    Digest hash;
};

// The header as it sits in its compound's header block. Metadata indexes are handed out here,
// so the order of calls fixes the table's order.
void appendPropertyHeader(Bytes& out, const PropertyHeader& header, MetadataTable& table);

}  // namespace Kavri::Alembic
