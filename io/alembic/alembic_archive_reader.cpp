#include "io/alembic/alembic_archive_reader.h"

#include <algorithm>
#include <cstring>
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

constexpr char kPolyMeshSchema[] = "AbcGeom_PolyMesh_v1";
constexpr char kXformSchema[] = "AbcGeom_Xform_v3";
constexpr std::size_t kPointSize = 3 * sizeof(float);

// Builds the meshes of one archive; the transforms above the object being visited are kept
// on a stack, nearest last.
class MeshCollector {
public:
    explicit MeshCollector(const ArchiveTree& tree) : tree(tree) {}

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
    std::invalid_argument refuse(const std::string& meshPath, const std::string& why) const {
        return tree.file->corrupt("mesh " + meshPath + " " + why);
    }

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
        return slot == 0 ? 0 : property.firstChanged + static_cast<std::uint32_t>(slot) - 1;
    }

    // The vertex count of every stored sample of P must be sample 0's.
    std::size_t checkVertexCounts(const ObjectNode& mesh, const PropertyNode& points) const {
        std::size_t first = 0;
        for (std::size_t slot = 0; slot < points.storedCount(); ++slot) {
            const std::uint64_t size = tree.file->dataSize(points.slots[2 * slot]);
            if (size != 0 && (size < kSampleKeySize || (size - kSampleKeySize) % kPointSize != 0)) {
                throw refuse(mesh.path, "has positions of a ragged size");
            }
            const std::size_t count = size == 0 ? 0 : (size - kSampleKeySize) / kPointSize;
            if (slot == 0) {
                first = count;
            } else if (count != first) {
                throw std::invalid_argument(
                    "mesh " + mesh.path + " changes its vertex count at sample " +
                    std::to_string(sampleOfSlot(points, slot)) + " (from " + std::to_string(first) +
                    " to " + std::to_string(count) +
                    "); a changing topology cannot be read as an animation");
            }
        }
        return first;
    }

    std::vector<std::int32_t> int32s(const ObjectNode& mesh, const PropertyNode& property) const {
        const ByteView bytes = tree.file->data(property.sampleRef(0));
        if (bytes.size != 0 &&
            (bytes.size < kSampleKeySize || (bytes.size - kSampleKeySize) % 4 != 0)) {
            throw refuse(mesh.path, "has a face list of a ragged size");
        }
        std::vector<std::int32_t> values(bytes.size == 0 ? 0 : (bytes.size - kSampleKeySize) / 4);
        if (!values.empty()) {
            std::memcpy(values.data(), bytes.bytes + kSampleKeySize, 4 * values.size());
        }
        return values;
    }

    void checkFacesConstant(const ObjectNode& mesh, const PropertyNode& property) const {
        const ByteView first = tree.file->data(property.sampleRef(0));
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
        const std::size_t limit = tree.file->fileSize() / sizeof(double);
        std::vector<double> times;
        auto add = [&](std::uint32_t count, auto timeOf) {
            if (count <= 1) {
                return;
            }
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
        if (times.empty()) {
            return {pointTimes.time(0)};
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        return times;
    }

    AnimatedMesh build(const ObjectNode& mesh) {
        const PropertyNode* geometry = mesh.property(".geom");
        const PropertyNode& points = arrayOf(mesh, geometry, "P", Pod::Float32, 3);
        const PropertyNode& indices = arrayOf(mesh, geometry, ".faceIndices", Pod::Int32, 1);
        const PropertyNode& counts = arrayOf(mesh, geometry, ".faceCounts", Pod::Int32, 1);
        const Alembic::SampleTimes& pointTimes = tree.timesOf(points, mesh.path);
        try {
            points.sampleRef(points.sampleCount - 1);
            indices.sampleRef(indices.sampleCount - 1);
            counts.sampleRef(counts.sampleCount - 1);
        } catch (const std::invalid_argument& e) {
            throw refuse(mesh.path, std::string("lacks samples: ") + e.what());
        }
        const std::size_t vertexCount = checkVertexCounts(mesh, points);
        checkFacesConstant(mesh, indices);
        checkFacesConstant(mesh, counts);

        const ByteView first = tree.file->data(points.sampleRef(0));
        std::vector<float> firstPoints(3 * vertexCount);
        if (vertexCount > 0) {
            std::memcpy(firstPoints.data(), first.bytes + kSampleKeySize,
                        first.size - kSampleKeySize);
        }
        std::vector<AnimatedMesh::Triangle> triangles;
        try {
            triangles =
                Alembic::splitFaces(int32s(mesh, counts), int32s(mesh, indices), firstPoints);
        } catch (const std::invalid_argument& e) {
            throw refuse(mesh.path, std::string("has faces that do not fit: ") + e.what());
        }
        std::vector<XformTrack> xforms(ancestors.rbegin(), ancestors.rend());
        std::vector<double> times = timesOf(points, pointTimes, mesh.path);
        return AnimatedMesh(tree.file, mesh.path, points, pointTimes, std::move(xforms),
                            std::move(triangles), vertexCount, std::move(times));
    }

    const ArchiveTree& tree;
    std::vector<XformTrack> ancestors;
};

}  // namespace

AlembicArchiveReader::AlembicArchiveReader(const std::string& path) {
    const ArchiveTree tree = Alembic::readArchiveTree(path);
    MeshCollector collector(tree);
    collector.visit(tree.top, found);
}

}  // namespace Kavri
