#include "io/alembic/poly_mesh_schema.h"

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/alembic/byte_buffer.h"
#include "io/alembic/compound_property.h"
#include "io/alembic/metadata.h"

namespace Kavri::Alembic {

namespace {

const char* const kSchema = "AbcGeom_PolyMesh_v1";
const char* const kBaseSchema = "AbcGeom_GeomBase_v1";

// A geometry parameter of two floats per face corner, as the library tags texture coordinates;
// the compound "uv" and its values carry the same text.
std::string uvMetadata() {
    return metadataString({{"arrayExtent", "1"},
                           {"geoScope", "fvr"},
                           {"interpretation", "vector"},
                           {"isGeomParam", "true"},
                           {"podExtent", "2"},
                           {"podName", "float32_t"}});
}

// Repeats the previous sample when a later one leaves the property empty.
template <typename T>
void setOrKeep(SampledProperty& property, std::span<const T> values, bool first) {
    if (first || !values.empty()) {
        property.set(asBytes(values), values.size());
    } else {
        property.setFromPrevious();
    }
}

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

PolyMeshSchema::PolyMeshSchema(ArchiveWriter& archive, std::uint32_t ts, PolyMeshLayout layout)
    : archive(archive),
      selfBounds(archive, ".selfBnds", metadataString({{"interpretation", "box"}}),
                 PropertyKind::Scalar, Pod::Float64, 6, ts),
      positions(archive, "P", metadataString({{"geoScope", "vtx"}, {"interpretation", "point"}}),
                PropertyKind::Array, Pod::Float32, 3, ts),
      faceIndices(archive, ".faceIndices", "", PropertyKind::Array, Pod::Int32, 1, ts),
      faceCounts(archive, ".faceCounts", "", PropertyKind::Array, Pod::Int32, 1, ts) {
    if (layout.velocities) {
        velocities.emplace(archive, ".velocities", metadataString({{"interpretation", "vector"}}),
                           PropertyKind::Array, Pod::Float32, 3, ts);
    }
    if (layout.uvs) {
        uvValues.emplace(archive, ".vals", uvMetadata(), PropertyKind::Array, Pod::Float32, 2, ts);
        uvIndices.emplace(archive, ".indices", "", PropertyKind::Array, Pod::Uint32, 1, ts);
    }
}

void PolyMeshSchema::set(const PolyMeshSample& sample, const PolyMeshExtras& extras) {
    if (velocities && extras.velocities.size() != sample.positions.size()) {
        throw std::invalid_argument(std::to_string(extras.velocities.size()) + " velocities for " +
                                    std::to_string(sample.positions.size()) + " positions");
    }
    const bool first = sampleCount() == 0;
    positions.set(asBytes(sample.positions), sample.positions.size());
    setOrKeep(faceIndices, sample.faceIndices, first);
    setOrKeep(faceCounts, sample.faceCounts, first);
    if (velocities) {
        velocities->set(asBytes(extras.velocities), extras.velocities.size());
    }
    if (uvValues) {
        setOrKeep(*uvValues, extras.uvValues, first);
        setOrKeep(*uvIndices, extras.uvIndices, first);
    }
    const std::array<double, 6> box = boundsOf(sample.positions);
    selfBounds.set(asBytes(std::span<const double>(box)), 1);
}

WrittenProperty PolyMeshSchema::finish() {
    // Groups go to disk in the reverse of the properties' creation order, as the library
    // releases them; the compound lists them in creation order.
    std::vector<WrittenProperty> extras;
    if (uvValues) {
        WrittenProperty indices = uvIndices->finish();
        WrittenProperty values = uvValues->finish();
        extras.push_back(finishCompound(archive, "uv", uvMetadata(), {values, indices}));
    }
    if (velocities) {
        extras.push_back(velocities->finish());
    }
    WrittenProperty counts = faceCounts.finish();
    WrittenProperty indices = faceIndices.finish();
    WrittenProperty points = positions.finish();
    WrittenProperty bounds = selfBounds.finish();
    std::vector<WrittenProperty> children = {bounds, points, indices, counts};
    children.insert(children.end(), extras.rbegin(), extras.rend());
    return finishCompound(archive, ".geom",
                          metadataString({{"schema", kSchema}, {"schemaBaseType", kBaseSchema}}),
                          children);
}

}  // namespace Kavri::Alembic
