/*
 * Walks an Alembic archive's object tree depth first and turns every poly mesh object into an
 * AnimatedMesh that carries the transforms of the xform objects above it. MeshCollector keeps
 * those transforms on a stack while it descends, so each mesh gets exactly its ancestors. build
 * reads a mesh's positions, faces, optional velocities and UVs. It refuses through the file's
 * corrupt() any property of the wrong kind, type, size or sample count, and throws when the vertex
 * count or faces change between samples. Polygons are split into triangles using the first
 * sample's positions, and the sample times of the points and ancestor transforms together form the
 * mesh's timeline.
 */
#include "io/alembic/alembic_archive_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "io/alembic/polygon_split.h"

namespace Kavri {

namespace {

using Alembic::ArchiveTree;
using Alembic::ByteView;
using Alembic::kSampleKeySize;
using Alembic::ObjectNode;
using Alembic::Pod;
using Alembic::PropertyKind;
using Alembic::PropertyNode;
using Alembic::XformTrack;
using Velocities = MeshAttributes::Velocities;

constexpr char kPolyMeshSchema[] = "AbcGeom_PolyMesh_v1";
constexpr char kXformSchema[] = "AbcGeom_Xform_v3";
constexpr std::size_t kPointSize = 3 * sizeof(float);

// Builds the meshes of one archive; the transforms above the object being visited are kept
// on a stack, nearest last.
class MeshCollector {
public:
    explicit MeshCollector(const ArchiveTree& tree) : tree(tree) {}

    // An xform is pushed before its children are visited and popped after them, so the stack
    // always holds exactly the xform ancestors of the object being built. Meshes are appended in
    // depth-first pre-order.
    void visit(const ObjectNode& object, std::vector<AnimatedMesh>& meshes) {
        const bool isXform = object.schema == kXformSchema;
        if (isXform) {
            ancestors.emplace_back(tree, object);
        }
        if (object.schema == kPolyMeshSchema) {
            meshes.push_back(build(object));
        }
        for (const ObjectNode& child : object.children) {
            visit(child, meshes);
        }
        if (isXform) {
            ancestors.pop_back();
        }
    }

private:
    // Returns the exception rather than throwing it, so callers write throw refuse(...); the
    // message starts with the mesh path.
    std::invalid_argument refuse(const std::string& meshPath, const std::string& why) const {
        return tree.file->corrupt("mesh " + meshPath + " " + why);
    }

    // Every failed check gives the same message, so a missing property and one of the wrong type
    // read alike. A sample count of 0 is refused because sample 0 is read later.
    const PropertyNode& arrayOf(const ObjectNode& mesh, const PropertyNode* geometry,
                                const char* name, Pod pod, int extent) const {
        const PropertyNode* property = geometry == nullptr ? nullptr : geometry->child(name);
        if (property == nullptr || property->kind != PropertyKind::Array || property->pod != pod ||
            property->extent != extent || property->sampleCount == 0) {
            throw refuse(mesh.path, std::string("lacks a readable ") + name);
        }
        return *property;
    }

    // The sample a stored slot first holds: slot 0 is sample 0, later slots follow
    // firstChanged.
    static std::uint32_t sampleOfSlot(const PropertyNode& property, std::size_t slot) {
        // Slots only store samples where the value changed: slot k ≥ 1 first holds sample
        // firstChanged + k − 1. For example, with firstChanged 5, slot 2 first holds sample 6.
        return slot == 0 ? 0 : property.firstChanged + static_cast<std::uint32_t>(slot) - 1;
    }

    // The vertex count of every stored sample of P must be sample 0's.
    std::size_t checkVertexCounts(const ObjectNode& mesh, const PropertyNode& points) const {
        std::size_t first = 0;
        for (std::size_t slot = 0; slot < points.storedCount(); ++slot) {
            const std::uint64_t size = tree.file->dataSize(points.slots[2 * slot]);
            // A stored size is either 0, meaning no vertices, or a sample key followed by whole
            // 12-byte points. For example, the key plus 36 bytes is 3 vertices, while the key plus
            // 30 bytes is ragged.
            if (size != 0 && (size < kSampleKeySize || (size - kSampleKeySize) % kPointSize != 0)) {
                throw refuse(mesh.path, "has positions of a ragged size");
            }
            const std::size_t count = size == 0 ? 0 : (size - kSampleKeySize) / kPointSize;
            if (slot == 0) {
                first = count;
            } else if (count != first) {
                // A changed vertex count throws a plain invalid_argument rather than going through
                // refuse, and the message names the first sample with the new count.
                throw std::invalid_argument(
                    "mesh " + mesh.path + " changes its vertex count at sample " +
                    std::to_string(sampleOfSlot(points, slot)) + " (from " + std::to_string(first) +
                    " to " + std::to_string(count) +
                    "); a changing topology cannot be read as an animation");
            }
        }
        return first;
    }

    // Sample 0 of an array property as values of T, refused when its size is ragged.
    template <typename T>
    std::vector<T> firstValues(const ObjectNode& mesh, const PropertyNode& property,
                               const char* what) const {
        // Only the first sample is decoded; an empty data block gives an empty vector rather than
        // a refusal.
        const ByteView bytes = tree.file->data(property.sampleRef(0));
        if (bytes.size != 0 &&
            (bytes.size < kSampleKeySize || (bytes.size - kSampleKeySize) % sizeof(T) != 0)) {
            throw refuse(mesh.path, std::string("has ") + what + " of a ragged size");
        }
        std::vector<T> values(bytes.size == 0 ? 0 : (bytes.size - kSampleKeySize) / sizeof(T));
        if (!values.empty()) {
            // Copied with memcpy rather than read in place, so the file bytes need no alignment
            // for T.
            std::memcpy(values.data(), bytes.bytes + kSampleKeySize, sizeof(T) * values.size());
        }
        return values;
    }

    // Every sample the property counts must resolve to a stored slot.
    void checkSlots(const ObjectNode& mesh, const PropertyNode& property) const {
        try {
            // Resolves the last counted sample; an invalid_argument from sampleRef is rethrown as
            // a refusal with the mesh path.
            property.sampleRef(property.sampleCount - 1);
        } catch (const std::invalid_argument& e) {
            throw refuse(mesh.path, std::string("lacks samples: ") + e.what());
        }
    }

    std::optional<Velocities> velocitiesOf(const ObjectNode& mesh, const PropertyNode& geometry,
                                           std::size_t vertexCount) const {
        const PropertyNode* property = geometry.child(".velocities");
        // Velocities are optional: an absent property gives nullopt, but one that is present and
        // malformed is refused.
        if (property == nullptr) {
            return std::nullopt;
        }
        if (property->kind != PropertyKind::Array || property->pod != Pod::Float32 ||
            property->extent != 3 || property->sampleCount == 0) {
            throw refuse(mesh.path, "has velocities that are not vectors of floats");
        }
        const Alembic::SampleTimes& times = tree.timesOf(*property, mesh.path);
        checkSlots(mesh, *property);
        // Each stored sample must be the key plus one 3-float vector per vertex, e.g. 100 vertices
        // need the key plus 1200 bytes. A mesh with no vertices needs empty samples.
        const std::uint64_t expected =
            vertexCount == 0 ? 0 : kSampleKeySize + kPointSize * vertexCount;
        for (std::size_t slot = 0; slot < property->storedCount(); ++slot) {
            if (tree.file->dataSize(property->slots[2 * slot]) != expected) {
                throw refuse(mesh.path, "has velocities that are not one per vertex");
            }
        }
        return Velocities{*property, times};
    }

    // Texture coordinates per face corner or per vertex (of the first sample), given to each
    // corner of the split triangles. Coordinates of another scope are not per corner: left out.
    void readUvs(const ObjectNode& mesh, const PropertyNode& geometry,
                 const std::vector<std::int32_t>& faceIndices, std::size_t vertexCount,
                 const std::vector<std::array<std::size_t, 3>>& corners,
                 MeshAttributes& attributes) const {
        const PropertyNode* uv = geometry.child("uv");
        if (uv == nullptr) {
            return;
        }
        // uv is either a plain array, read one value per item, or a compound of .vals and
        // .indices, where each item points into a shared table of values.
        const bool indexed = uv->kind == PropertyKind::Compound;
        const PropertyNode* values = indexed ? uv->child(".vals") : uv;
        const PropertyNode* indices = indexed ? uv->child(".indices") : nullptr;
        if (values == nullptr || values->kind != PropertyKind::Array ||
            values->pod != Pod::Float32 || values->extent != 2 || values->sampleCount == 0) {
            throw refuse(mesh.path, "has uv that are not pairs of floats");
        }
        if (indexed && (indices == nullptr || indices->kind != PropertyKind::Array ||
                        (indices->pod != Pod::Uint32 && indices->pod != Pod::Int32) ||
                        indices->extent != 1 || indices->sampleCount == 0)) {
            throw refuse(mesh.path, "has uv indices that are not integers");
        }
        const std::string scope = Alembic::metadataValue(uv->metadata, "geoScope");
        // fvr means one entry per face corner; vtx and var mean one per vertex. Any other scope
        // returns without error and leaves the attributes without uv.
        const bool perCorner = scope == "fvr";
        if (!perCorner && scope != "vtx" && scope != "var") {
            return;
        }
        const auto pairs = firstValues<std::array<float, 2>>(mesh, *values, "uv");
        const std::size_t valueCount = pairs.size();
        // Indices as stored are unsigned 32-bit: read as int32, anything past 2^31 is negative
        // and so refused below with the rest outside the values.
        std::vector<std::int32_t> lookup;
        if (indexed) {
            lookup = firstValues<std::int32_t>(mesh, *indices, "uv indices");
        } else {
            // Without indices each item is its own value, so the lookup is the identity and the
            // values must be exactly as many as the items.
            lookup.resize(valueCount);
            for (std::size_t i = 0; i < valueCount; ++i) {
                lookup[i] = static_cast<std::int32_t>(i);
            }
        }
        // For example, a mesh of two quads has 8 face corners: fvr uv need 8 entries, while vtx uv
        // need one per vertex.
        const std::size_t items = perCorner ? faceIndices.size() : vertexCount;
        if (lookup.size() != items) {
            throw refuse(mesh.path, "has " + std::to_string(lookup.size()) + " uv for its " +
                                        std::to_string(items) +
                                        (perCorner ? " face corners" : " vertices"));
        }
        // Every index is checked against the value table before any is used, so uvTriangles never
        // points outside uvs.
        for (const std::int32_t index : lookup) {
            if (index < 0 || static_cast<std::size_t>(index) >= valueCount) {
                throw refuse(mesh.path, "has uv indices outside its " + std::to_string(valueCount) +
                                            " uv values");
            }
        }
        // The attributes are filled only after every check has passed, so a refusal leaves them
        // without uv.
        attributes.uvs.resize(valueCount);
        for (std::size_t i = 0; i < valueCount; ++i) {
            attributes.uvs[i] = {pairs[i][0], pairs[i][1]};
        }
        attributes.uvTriangles.resize(corners.size());
        for (std::size_t t = 0; t < corners.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                // corners holds positions in faceIndices. Per-corner uv use that position
                // directly; per-vertex uv go through faceIndices to the vertex stored there.
                const std::size_t corner = corners[t][k];
                const std::size_t item =
                    perCorner ? corner : static_cast<std::size_t>(faceIndices[corner]);
                attributes.uvTriangles[t][k] = lookup[item];
            }
        }
    }

    void checkFacesConstant(const ObjectNode& mesh, const PropertyNode& property) const {
        const ByteView first = tree.file->data(property.sampleRef(0));
        // Compares every later stored slot with sample 0; a different size or different bytes
        // after the key means the faces change.
        for (std::size_t slot = 1; slot < property.storedCount(); ++slot) {
            const ByteView other = tree.file->data(property.slots[2 * slot]);
            // Past the key, so that the same faces stored twice still compare equal.
            if (other.size != first.size ||
                (first.size > kSampleKeySize &&
                 std::memcmp(other.bytes + kSampleKeySize, first.bytes + kSampleKeySize,
                             first.size - kSampleKeySize) != 0)) {
                throw std::invalid_argument("mesh " + mesh.path + " changes its faces at sample " +
                                            std::to_string(sampleOfSlot(property, slot)) +
                                            "; a changing topology cannot be read as an animation");
            }
        }
    }

    std::vector<double> timesOf(const PropertyNode& points, const Alembic::SampleTimes& pointTimes,
                                const std::string& meshPath) const {
        // limit is how many doubles the whole file could hold, so a sample count that claims more
        // is refused before anything is pushed.
        const std::size_t limit = tree.file->fileSize() / sizeof(double);
        std::vector<double> times;
        auto add = [&](std::uint32_t count, auto timeOf) {
            // A property with 0 or 1 samples is constant and adds no times.
            if (count <= 1) {
                return;
            }
            // Written as limit − min(limit, size) so the subtraction cannot wrap below zero.
            if (count > limit - std::min(limit, times.size())) {
                throw refuse(meshPath, "claims more samples than the file can hold");
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                times.push_back(timeOf(i));
            }
        };
        add(points.sampleCount, [&](std::uint32_t i) { return pointTimes.time(i); });
        for (const XformTrack& xform : ancestors) {
            add(xform.sampleCount(), [&](std::uint32_t i) { return xform.sampleTime(i); });
        }
        // When neither the points nor any ancestor is animated, the mesh gets a single time: that
        // of the points' sample 0.
        if (times.empty()) {
            return {pointTimes.time(0)};
        }
        // Sorted and deduplicated, so a time shared by the points and a transform appears once.
        // For example, points at 0, 1, 2 and a transform at 1, 3 give 0, 1, 2, 3.
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        return times;
    }

    AnimatedMesh build(const ObjectNode& mesh) {
        // A missing .geom leaves geometry null. arrayOf refuses that before anything dereferences
        // it, so the later uses of *geometry only happen for a mesh that has one.
        const PropertyNode* geometry = mesh.property(".geom");
        const PropertyNode& points = arrayOf(mesh, geometry, "P", Pod::Float32, 3);
        const PropertyNode& indices = arrayOf(mesh, geometry, ".faceIndices", Pod::Int32, 1);
        const PropertyNode& counts = arrayOf(mesh, geometry, ".faceCounts", Pod::Int32, 1);
        const Alembic::SampleTimes& pointTimes = tree.timesOf(points, mesh.path);
        // All three core properties must resolve every counted sample before any of their data is
        // read.
        for (const PropertyNode* property : {&points, &indices, &counts}) {
            checkSlots(mesh, *property);
        }
        // The vertex count and faces must be the same in every stored sample, so triangles built
        // from sample 0 hold for the whole animation.
        const std::size_t vertexCount = checkVertexCounts(mesh, points);
        checkFacesConstant(mesh, indices);
        checkFacesConstant(mesh, counts);

        const ByteView first = tree.file->data(points.sampleRef(0));
        std::vector<float> firstPoints(3 * vertexCount);
        // checkVertexCounts has shown that sample 0 is the key followed by exactly 3 × vertexCount
        // floats, so this copy fills firstPoints exactly.
        if (vertexCount > 0) {
            std::memcpy(firstPoints.data(), first.bytes + kSampleKeySize,
                        first.size - kSampleKeySize);
        }
        const std::vector<std::int32_t> faceIndices =
            firstValues<std::int32_t>(mesh, indices, "a face list");
        std::vector<std::array<std::size_t, 3>> corners;
        // Polygons are split into triangles of face-corner positions using the first sample's
        // points. A face list that does not fit the indices or points becomes a refusal with the
        // mesh path.
        try {
            corners = Alembic::splitFaceCorners(
                firstValues<std::int32_t>(mesh, counts, "a face list"), faceIndices, firstPoints);
        } catch (const std::invalid_argument& e) {
            throw refuse(mesh.path, std::string("has faces that do not fit: ") + e.what());
        }
        std::vector<AnimatedMesh::Triangle> triangles(corners.size());
        // Turns each corner position into the vertex index stored there, giving triangles over
        // vertices.
        for (std::size_t t = 0; t < corners.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                triangles[t][k] = faceIndices[corners[t][k]];
            }
        }
        MeshAttributes attributes;
        attributes.velocities = velocitiesOf(mesh, *geometry, vertexCount);
        readUvs(mesh, *geometry, faceIndices, vertexCount, corners, attributes);

        // The stack holds the nearest transform last; reversing it gives the mesh its transforms
        // nearest first.
        std::vector<XformTrack> xforms(ancestors.rbegin(), ancestors.rend());
        std::vector<double> times = timesOf(points, pointTimes, mesh.path);
        return AnimatedMesh(tree.file, mesh.path, points, pointTimes, std::move(xforms),
                            std::move(triangles), vertexCount, std::move(times),
                            std::move(attributes));
    }

    const ArchiveTree& tree;
    std::vector<XformTrack> ancestors;
};

}  // namespace

// The whole tree is read and every mesh collected while the reader is constructed, so any refusal
// propagates out of the constructor.
AlembicArchiveReader::AlembicArchiveReader(const std::string& path) {
    const ArchiveTree tree = Alembic::readArchiveTree(path);
    MeshCollector collector(tree);
    collector.visit(tree.top, found);
}

}  // namespace Kavri
