#include "io/alembic/poly_mesh_schema.h"

#include <cfloat>

#include "io/alembic/byte_buffer.h"
#include "io/alembic/compound_property.h"
#include "io/alembic/metadata.h"

namespace Kavri::Alembic {

namespace {

const char* const kSchema = "AbcGeom_PolyMesh_v1";
const char* const kBaseSchema = "AbcGeom_GeomBase_v1";

// Min corner then max corner. Strict comparisons: NaN coordinates are skipped, and with no
// points the box stays inverted (the library's empty box).
std::array<double, 6> boundsOf(std::span<const Point3f> points) {
    std::array<double, 6> box = {DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Point3f& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            const double v = p[axis];
            if (v < box[axis]) {
                box[axis] = v;
            }
            if (v > box[axis + 3]) {
                box[axis + 3] = v;
            }
        }
    }
    return box;
}

}  // namespace

PolyMeshSchema::PolyMeshSchema(ArchiveWriter& archive, std::uint32_t ts)
    : archive(archive),
      selfBounds(archive, ".selfBnds", metadataString({{"interpretation", "box"}}),
                 PropertyKind::Scalar, Pod::Float64, 6, ts),
      positions(archive, "P", metadataString({{"geoScope", "vtx"}, {"interpretation", "point"}}),
                PropertyKind::Array, Pod::Float32, 3, ts),
      faceIndices(archive, ".faceIndices", "", PropertyKind::Array, Pod::Int32, 1, ts),
      faceCounts(archive, ".faceCounts", "", PropertyKind::Array, Pod::Int32, 1, ts) {}

void PolyMeshSchema::set(const PolyMeshSample& sample) {
    const bool first = sampleCount() == 0;
    positions.set(asBytes(sample.positions), sample.positions.size());
    if (first || !sample.faceIndices.empty()) {
        faceIndices.set(asBytes(sample.faceIndices), sample.faceIndices.size());
    } else {
        faceIndices.setFromPrevious();
    }
    if (first || !sample.faceCounts.empty()) {
        faceCounts.set(asBytes(sample.faceCounts), sample.faceCounts.size());
    } else {
        faceCounts.setFromPrevious();
    }
    const std::array<double, 6> box = boundsOf(sample.positions);
    selfBounds.set(asBytes(std::span<const double>(box)), 1);
}

WrittenProperty PolyMeshSchema::finish() {
    // Groups go to disk in the reverse of the properties' creation order, as the library
    // releases them; the compound lists them in creation order.
    WrittenProperty counts = faceCounts.finish();
    WrittenProperty indices = faceIndices.finish();
    WrittenProperty points = positions.finish();
    WrittenProperty bounds = selfBounds.finish();
    return finishCompound(archive, ".geom",
                          metadataString({{"schema", kSchema}, {"schemaBaseType", kBaseSchema}}),
                          {bounds, points, indices, counts});
}

}  // namespace Kavri::Alembic
