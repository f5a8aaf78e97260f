// Texture coordinates and velocities as the reader finds them in archives the exporter does not
// write: uv stored per vertex or per corner without indices, of a scope that is not per
// corner, and stored wrong.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/alembic/alembic_archive_reader.h"
#include "io/alembic/archive_writer.h"
#include "io/alembic/compound_property.h"
#include "io/alembic/metadata.h"
#include "io/alembic/poly_mesh_schema.h"
#include "io/alembic/sampled_property.h"
#include "tests/support/temp_dir.h"

namespace Kavri::Alembic {
namespace {

using Triangles = std::vector<AnimatedMesh::Triangle>;

// A unit square stored as one quad whose face list starts at vertex 1, so that corner
// positions and vertex numbers differ. Reversed and split: corners (3, 2, 0) and (2, 1, 0),
// vertices (0, 3, 1) and (3, 2, 1).
const std::vector<Point3f> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
const std::vector<std::int32_t> kFace = {1, 2, 3, 0};
const std::vector<std::int32_t> kCount = {4};
const Triangles kTriangles = {{0, 3, 1}, {3, 2, 1}};

struct StoredUv {
    const char* what;
    const char* scope;
    std::vector<Uv2f> values;
    Triangles expected;  // empty: no uv read
};

void PrintTo(const StoredUv& c, std::ostream* os) {
    *os << c.what;
}

template <typename T>
void setOnce(SampledProperty& property, const std::vector<T>& values) {
    property.set(asBytes(std::span<const T>(values)), values.size());
}

// One polygon mesh whose ".geom" holds P, the face list, a plain array "uv" of this scope and,
// when given, velocities.
std::string writeSquare(const std::string& file, const StoredUv& uv,
                        const std::vector<Point3f>& velocityValues = {}) {
    ArchiveWriter archive(file);
    const std::uint32_t ts = archive.addTimeSampling({1.0 / 24, {0.0}});
    ObjectWriter mesh(archive, archive.top(), "square", "schema=AbcGeom_PolyMesh_v1");
    SampledProperty points(archive, "P", "", PropertyKind::Array, Pod::Float32, 3, ts);
    SampledProperty indices(archive, ".faceIndices", "", PropertyKind::Array, Pod::Int32, 1, ts);
    SampledProperty counts(archive, ".faceCounts", "", PropertyKind::Array, Pod::Int32, 1, ts);
    SampledProperty uvs(archive, "uv", metadataString({{"geoScope", uv.scope}}),
                        PropertyKind::Array, Pod::Float32, 2, ts);
    SampledProperty velocities(archive, ".velocities", "", PropertyKind::Array, Pod::Float32, 3,
                               ts);
    setOnce(points, kSquare);
    setOnce(indices, kFace);
    setOnce(counts, kCount);
    setOnce(uvs, uv.values);
    std::vector<WrittenProperty> geometry = {points.finish(), indices.finish(), counts.finish(),
                                             uvs.finish()};
    if (!velocityValues.empty()) {
        setOnce(velocities, velocityValues);
        geometry.push_back(velocities.finish());
    }
    mesh.finish({finishCompound(archive, ".geom", "", geometry)});
    archive.close();
    return file;
}

// The reader's refusal of this archive, or "" when it reads it.
std::string refusal(const std::string& file) {
    try {
        AlembicArchiveReader reader(file);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

class UvStoredOtherwise : public ::testing::TestWithParam<StoredUv> {
protected:
    Testing::TempDir tempDir;
};

TEST_P(UvStoredOtherwise, ReachesEachCornerOfTheSplitTriangles) {
    const StoredUv& uv = GetParam();
    const AnimatedMesh mesh =
        AlembicArchiveReader(writeSquare(tempDir.file("square.abc"), uv)).meshes().at(0);
    EXPECT_EQ(mesh.triangles(), kTriangles);
    EXPECT_EQ(mesh.uvIndices(), uv.expected);
    EXPECT_EQ(mesh.uvs().size(), uv.expected.empty() ? 0 : uv.values.size());
    EXPECT_FALSE(mesh.hasVelocities());
}

const std::vector<Uv2f> kFour = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, UvStoredOtherwise,
    ::testing::Values(StoredUv{"per corner", "fvr", kFour, {{3, 2, 0}, {2, 1, 0}}},
                      StoredUv{"per vertex", "vtx", kFour, kTriangles},
                      StoredUv{"per vertex, varying", "var", kFour, kTriangles},
                      StoredUv{"one per face: not texture coordinates", "uni", {{0, 0}}, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(AttributesStoredWrong, AreRefusedNamingTheMesh) {
    Testing::TempDir tempDir;
    const StoredUv shortUv{"three for four corners", "fvr", {{0, 0}, {1, 0}, {1, 1}}, {}};
    EXPECT_NE(refusal(writeSquare(tempDir.file("uv.abc"), shortUv))
                  .find("/square has 3 uv for its 4 face corners"),
              std::string::npos);
    const StoredUv uv{"per vertex", "vtx", kFour, kTriangles};
    EXPECT_NE(refusal(writeSquare(tempDir.file("velocities.abc"), uv, {{0, 1, 0}, {0, 1, 0}}))
                  .find("/square has velocities that are not one per vertex"),
              std::string::npos);
    EXPECT_EQ(refusal(writeSquare(tempDir.file("good.abc"), uv, std::vector<Point3f>(4))), "");
}

}  // namespace
}  // namespace Kavri::Alembic
