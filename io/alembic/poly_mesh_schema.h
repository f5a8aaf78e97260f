#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "io/alembic/property_header.h"
#include "io/alembic/sampled_property.h"

namespace Kavri::Alembic {

class ArchiveWriter;

using Point3f = std::array<float, 3>;

struct PolyMeshSample {
    std::span<const Point3f> positions;
    std::span<const std::int32_t> faceIndices;
    std::span<const std::int32_t> faceCounts;
};

// The ".geom" compound of a polygon mesh: self bounds, positions, face indices, face counts.
class PolyMeshSchema {
public:
    PolyMeshSchema(ArchiveWriter& archive, std::uint32_t timeSamplingIndex);

    // Sets the next sample. After the first, empty face indices and counts keep the previous
    // topology. The bounds are derived from the positions.
    void set(const PolyMeshSample& sample);
    std::uint32_t sampleCount() const { return positions.sampleCount(); }

    // Writes the compound; no sample may be set afterwards.
    WrittenProperty finish();

private:
    ArchiveWriter& archive;
    SampledProperty selfBounds;
    SampledProperty positions;
    SampledProperty faceIndices;
    SampledProperty faceCounts;
};

}  // namespace Kavri::Alembic
