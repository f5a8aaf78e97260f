#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "io/alembic/property_header.h"
#include "io/alembic/sampled_property.h"

namespace Kavri::Alembic {

class ArchiveWriter;

using Point3f = std::array<float, 3>;
using Uv2f = std::array<float, 2>;

struct PolyMeshSample {
    std::span<const Point3f> positions;
    std::span<const std::int32_t> faceIndices;
    std::span<const std::int32_t> faceCounts;
};

// The optional properties a schema holds, fixed when it is made.
struct PolyMeshLayout {
    bool velocities = false;  // ".velocities": one vector per vertex in every sample
    bool uvs = false;         // "uv": face-varying texture coordinates, indexed
};

// The optional parts of a sample, for a schema whose layout has them.
struct PolyMeshExtras {
    std::span<const Point3f> velocities;  // one per position
    // Set with the first sample; empty afterwards keeps them. One index per face index.
    std::span<const Uv2f> uvValues;
    std::span<const std::uint32_t> uvIndices;
};

// The ".geom" compound of a polygon mesh: self bounds, positions, face indices, face counts,
// then the velocities and uv its layout asks for.
class PolyMeshSchema {
public:
    PolyMeshSchema(ArchiveWriter& archive, std::uint32_t timeSamplingIndex,
                   PolyMeshLayout layout = {});

    // Sets the next sample. After the first, empty face indices and counts keep the previous
    // topology. The bounds are derived from the positions. Throws std::invalid_argument,
    // setting nothing, for velocities that are not one per position.
    void set(const PolyMeshSample& sample, const PolyMeshExtras& extras = {});
    std::uint32_t sampleCount() const { return positions.sampleCount(); }

    // Writes the compound; no sample may be set afterwards.
    WrittenProperty finish();

private:
    ArchiveWriter& archive;
    SampledProperty selfBounds;
    SampledProperty positions;
    SampledProperty faceIndices;
    SampledProperty faceCounts;
    std::optional<SampledProperty> velocities;
    std::optional<SampledProperty> uvValues;
    std::optional<SampledProperty> uvIndices;
};

}  // namespace Kavri::Alembic
