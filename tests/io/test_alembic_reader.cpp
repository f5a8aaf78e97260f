/*
 * Tests AlembicArchiveReader against three kinds of archive. The first kind comes from the Alembic
 * library and is checked against JSON the library reported for it. The second is written by the
 * project's exporter, and the third is built with the low-level writers to store texture
 * coordinates and velocities in ways the exporter does not. Other tests pin how SampleTimes picks
 * the nearest sample and how splitFaces reverses and triangulates polygons. The rest check that
 * malformed, truncated, corrupted or non-regular files are refused with a telling invalid_argument
 * message. Tests that need the library's archives skip when the samples directory is absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "io/alembic/alembic_archive_reader.h"
#include "io/alembic/archive_writer.h"
#include "io/alembic/compound_property.h"
#include "io/alembic/metadata.h"
#include "io/alembic/poly_mesh_schema.h"
#include "io/alembic/polygon_split.h"
#include "io/alembic/sample_times.h"
#include "io/alembic/sampled_property.h"
#include "io/alembic_exporter.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

// Positions are stored as 32-bit floats, so they match the library's reported values only to about
// 1e-5, while times must agree almost exactly.
constexpr double kPositionTolerance = 1e-5;
constexpr double kTimeTolerance = 1e-12;
// Archives the Alembic 1.8.8 library wrote, with what it reads from them, beside the checkout.
const std::filesystem::path kSamples = KAVRI_ALEMBIC_SAMPLES_DIR;

using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes only the first count bytes, which lets the truncation test cut an archive at any length.
void writeBytes(const std::string& path, const Bytes& bytes, std::size_t count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
}

// ---- the library's archives read to the library's values ----

class LibrarySample : public ::testing::TestWithParam<const char*> {};

TEST_P(LibrarySample, ReadsToTheValuesTheLibraryReports) {
    const std::filesystem::path abc = kSamples / (std::string(GetParam()) + ".abc");
    // Skips rather than fails when the sample archives are absent.
    if (!std::filesystem::exists(abc)) {
        GTEST_SKIP() << "the Alembic sample archives are not at " << kSamples;
    }
    const auto expected =
        nlohmann::json::parse(std::ifstream(kSamples / (std::string(GetParam()) + ".json")));
    const AlembicArchiveReader reader(abc.string());
    const auto& meshes = reader.meshes();
    ASSERT_EQ(meshes.size(), expected["meshes"].size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const AnimatedMesh& mesh = meshes[m];
        const auto& want = expected["meshes"][m];
        EXPECT_EQ(mesh.path(), want["path"]);
        EXPECT_EQ(mesh.vertexCount(), want["num_vertices"]);
        std::size_t triangles = 0;
        // A face with n corners splits into n - 2 triangles: a quad gives 2 and a pentagon gives
        // 3.
        for (const int count : want["face_counts"]) {
            triangles += static_cast<std::size_t>(count - 2);
        }
        EXPECT_EQ(mesh.triangles().size(), triangles);
        ASSERT_EQ(mesh.times().size(), want["frames"].size());
        for (std::size_t f = 0; f < mesh.times().size(); ++f) {
            const auto& frame = want["frames"][f];
            EXPECT_NEAR(mesh.times()[f], frame["time"].get<double>(), kTimeTolerance);
            const std::vector<Vector3d> points = mesh.sample(f);
            for (std::size_t v = 0; v < points.size(); ++v) {
                for (int axis = 0; axis < 3; ++axis) {
                    // Compares axis by axis with the frame's world_P values; ASSERT stops at the
                    // first mismatch, so one wrong vertex does not flood the log.
                    ASSERT_NEAR(points[v][axis], frame["world_P"][v][axis].get<double>(),
                                kPositionTolerance)
                        << mesh.path() << " frame " << f << " vertex " << v;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AlembicSamples, LibrarySample,
                         ::testing::Values("bending_arm", "moving_box", "nested", "irregular_times",
                                           "with_normals_and_uvs", "no_mesh"));

TEST(AlembicReader, RefusesAMeshWhoseVertexCountChangesNamingMeshAndSample) {
    const std::filesystem::path abc = kSamples / "topology_changes.abc";
    if (!std::filesystem::exists(abc)) {
        GTEST_SKIP() << "the Alembic sample archives are not at " << kSamples;
    }
    // The constructor must throw invalid_argument, and the message must name both the mesh path
    // and the sample where the count changes.
    try {
        AlembicArchiveReader reader(abc.string());
        FAIL() << "a changing vertex count was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("/sheet/sheetShape"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("sample 2"), std::string::npos) << e.what();
    }
}

// Triangles run counter-clockwise seen from outside, as the project's meshes do: a closed
// mesh then encloses a positive volume.
TEST(AlembicReader, ClosedMeshesEncloseAPositiveVolume) {
    const std::filesystem::path abc = kSamples / "moving_box.abc";
    if (!std::filesystem::exists(abc)) {
        GTEST_SKIP() << "the Alembic sample archives are not at " << kSamples;
    }
    const AnimatedMesh box = AlembicArchiveReader(abc.string()).meshes().at(0);
    const std::vector<Vector3d> p = box.sample(0);
    // Sums the signed volumes p0 · (p1 × p2) / 6 of the tetrahedra spanned from the origin; for a
    // closed mesh this total is the enclosed volume, and reversed faces would flip its sign.
    double volume = 0.0;
    for (const auto& t : box.triangles()) {
        volume += p[t[0]].dot(p[t[1]].cross(p[t[2]])) / 6.0;
    }
    EXPECT_GT(volume, 0.0);
}

// ---- the project's own archives ----

class AlembicReaderTest : public ::testing::Test {
protected:
    // Two meshes over three frames, written by the exporter.
    std::string writeArchive() {
        const std::string file = tempDir.file("cloth.abc");
        AlembicExporter exporter;
        // Sheet takes triangles (0,1,2) and (1,3,2) over global vertices 0 to 3; flag takes a
        // single triangle over vertices 4 to 6, which the reader numbers from 0.
        EXPECT_TRUE(exporter.open(file, {"sheet", "flag"}, frame(0),
                                  {{0, 1, 2, 1, 3, 2}, {4, 5, 6}}, {{0, 1, 2, 3}, {4, 5, 6}}));
        exporter.writeFrame(frame(1), 0.0);
        exporter.writeFrame(frame(2), 0.0);
        exporter.close();
        return file;
    }
    // Seven vertices at (0.5 i, 0.25 k², -0.125 i k); for k = 2 and i = 4 this is (2, 1, -1), so
    // every frame differs from the others.
    static std::vector<Vector3d> frame(int k) {
        std::vector<Vector3d> p;
        for (int i = 0; i < 7; ++i) {
            p.emplace_back(0.5 * i, 0.25 * k * k, -0.125 * i * k);
        }
        return p;
    }
    Testing::TempDir tempDir;
};

TEST_F(AlembicReaderTest, ReadsTheExportersArchiveBack) {
    const AlembicArchiveReader reader(writeArchive());
    ASSERT_EQ(reader.meshes().size(), 2u);
    const AnimatedMesh& sheet = reader.meshes()[0];
    EXPECT_EQ(sheet.path(), "/sheet_xform/sheet_mesh");
    EXPECT_EQ(reader.meshes()[1].path(), "/flag_xform/flag_mesh");
    EXPECT_EQ(sheet.vertexCount(), 4u);
    // The exporter stores the project's triangles as they are; reading reverses each face.
    EXPECT_EQ(sheet.triangles(), (std::vector<AnimatedMesh::Triangle>{{2, 1, 0}, {2, 3, 1}}));
    ASSERT_EQ(sheet.times().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(sheet.times()[k], k / 60.0);
        const std::vector<Vector3d> points = reader.meshes()[1].sample(k);
        for (int i = 0; i < 3; ++i) {
            // Positions round-trip through float32, so the expected value goes from double to
            // float and back before the exact comparison; flag's vertex i is global vertex 4 + i.
            EXPECT_EQ(points[i], frame(k)[4 + i].cast<float>().cast<double>());
        }
    }
}

TEST_F(AlembicReaderTest, PositionsAreLinearBetweenSamplesAndHeldOutside) {
    const AnimatedMesh mesh = AlembicArchiveReader(writeArchive()).meshes()[0];
    const std::vector<Vector3d> first = mesh.sample(0);
    const std::vector<Vector3d> second = mesh.sample(1);
    const std::vector<Vector3d> last = mesh.sample(2);
    // A quarter of the way from sample 0 at time 0 to sample 1 at 1/60, so each position should be
    // 0.75 of the first plus 0.25 of the second.
    const double quarter = 0.25 / 60.0;
    const std::vector<Vector3d> between = mesh.positions(quarter);
    for (std::size_t v = 0; v < first.size(); ++v) {
        EXPECT_TRUE(between[v].isApprox(0.75 * first[v] + 0.25 * second[v], 1e-12));
    }
    // Times before the first sample or after the last hold the end samples, and a time that falls
    // exactly on a sample returns that sample unchanged.
    EXPECT_EQ(mesh.positions(-5.0), first);
    EXPECT_EQ(mesh.positions(1.0 / 60.0), second);
    EXPECT_EQ(mesh.positions(10.0), last);
    EXPECT_THROW(mesh.positions(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(mesh.sample(3), std::out_of_range);
}

TEST(AlembicSampleTimes, NearestSampleAsTheLibraryPicksIt) {
    // A step of 0.1 starting at 1.0 with 5 samples gives the times 1.0, 1.1, 1.2, 1.3 and 1.4.
    const Alembic::SampleTimes uniform(0.1, {1.0});
    EXPECT_EQ(uniform.nearIndex(0.0, 5), 0u);  // before the first: the first
    EXPECT_EQ(uniform.nearIndex(1.149, 5), 1u);
    EXPECT_EQ(uniform.nearIndex(1.15, 5), 1u);  // a tie: the earlier
    EXPECT_EQ(uniform.nearIndex(1.151, 5), 2u);
    EXPECT_EQ(uniform.nearIndex(1.3 - 1e-9, 5), 3u);  // within tolerance of a sample: that one
    EXPECT_EQ(uniform.nearIndex(9.0, 5), 4u);         // after the last: the last
    const double acyclic = std::numeric_limits<double>::max() / 32.0;
    const Alembic::SampleTimes irregular(acyclic, {0.0, 0.01, 0.05, 0.06, 0.2, 0.5});
    // 0.03 lies midway between 0.01 and 0.05, so the tie goes to index 1, while 0.031 is nearer
    // 0.05; 0.4 is 0.1 from 0.5 but 0.2 from 0.2.
    EXPECT_EQ(irregular.nearIndex(0.03, 6), 1u);
    EXPECT_EQ(irregular.nearIndex(0.031, 6), 2u);
    EXPECT_EQ(irregular.nearIndex(0.4, 6), 5u);
    // Two times repeated every 1.0 give 0, 0.25, 1.0 and 1.25; 1.2 is nearest 1.25 (index 3), and
    // 0.6 is 0.35 from 0.25 but 0.4 from 1.0, so it picks index 1.
    const Alembic::SampleTimes cyclic(1.0, {0.0, 0.25});
    EXPECT_DOUBLE_EQ(cyclic.time(3), 1.25);
    EXPECT_EQ(cyclic.nearIndex(1.2, 4), 3u);
    EXPECT_EQ(cyclic.nearIndex(0.6, 4), 1u);
    // Refused: an empty list of times, a zero step, and a time listed twice.
    EXPECT_THROW(Alembic::SampleTimes(0.1, {}), std::invalid_argument);
    EXPECT_THROW(Alembic::SampleTimes(0.0, {0.0}), std::invalid_argument);
    EXPECT_THROW(Alembic::SampleTimes(acyclic, {0.0, 0.0}), std::invalid_argument);
}

TEST(AlembicPolygonSplit, FacesAreReversedThenSplitAsTheObjLoaderSplits) {
    // A unit square, and one stretched so that its 1-3 diagonal (after reversal) is shorter.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    const std::vector<float> stretched = {0, 0, 0, 4, 0, 0, 1, 0, 1, 0, 0, 1};
    // Reversing the quad (3, 2, 1, 0) gives corners in the order 0, 1, 2, 3, so the expected
    // triangles are written in that order.
    const std::vector<std::int32_t> quad = {3, 2, 1, 0};
    using Triangles = std::vector<AnimatedMesh::Triangle>;
    EXPECT_EQ(Alembic::splitFaces(std::vector<std::int32_t>{4}, quad, square),
              (Triangles{{0, 1, 3}, {1, 2, 3}}));
    EXPECT_EQ(Alembic::splitFaces(std::vector<std::int32_t>{4}, quad, stretched),
              (Triangles{{0, 1, 2}, {0, 2, 3}}));
    // The pentagon, reversed to 0 through 4, fans out from vertex 0 into 5 - 2 = 3 triangles.
    const std::vector<std::int32_t> pentagon = {4, 3, 2, 1, 0};
    const std::vector<float> five(15, 0.0f);
    EXPECT_EQ(Alembic::splitFaces(std::vector<std::int32_t>{5}, pentagon, five),
              (Triangles{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    // A count of 4 with only three indices is refused, and so is index 5 when the 15 floats hold
    // only vertices 0 to 4.
    EXPECT_THROW(
        Alembic::splitFaces(std::vector<std::int32_t>{4}, std::vector<std::int32_t>{0, 1, 2}, five),
        std::invalid_argument);
    EXPECT_THROW(
        Alembic::splitFaces(std::vector<std::int32_t>{3}, std::vector<std::int32_t>{0, 1, 5}, five),
        std::invalid_argument);
}

// ---- refusals ----

std::string refusal(const std::string& path) {
    try {
        AlembicArchiveReader reader(path);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST_F(AlembicReaderTest, RefusesWhatIsNotAnOgawaArchiveSayingWhy) {
    struct Case {
        Bytes bytes;
        std::string reason;
    };
    // The cases are an empty file, plain text, the HDF5 signature, and an Ogawa header marked
    // complete at version 1 with nothing after its eight bytes.
    const std::vector<Case> cases = {
        {{}, "not an Alembic archive"},
        {Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'}, "not an Alembic archive"},
        {Bytes{0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0}, "only Ogawa archives"},
        {Bytes{'O', 'g', 'a', 'w', 'a', 0xff, 0, 1}, "truncated or corrupt"},
    };
    for (const Case& c : cases) {
        const std::string file = tempDir.file("bad.abc");
        writeBytes(file, c.bytes, c.bytes.size());
        EXPECT_NE(refusal(file).find(c.reason), std::string::npos) << refusal(file);
    }
}

TEST_F(AlembicReaderTest, RefusesTheArchiveTruncatedAtEveryLength) {
    const Bytes whole = fileBytes(writeArchive());
    const std::string file = tempDir.file("cut.abc");
    // Every strict prefix of a valid archive, from 0 bytes up to one byte short of the whole file,
    // must be refused.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeBytes(file, whole, length);
        ASSERT_NE(refusal(file), "") << "cut at " << length;
    }
}

TEST_F(AlembicReaderTest, RefusesCountsAndOffsetsPastTheEnd) {
    const Bytes whole = fileBytes(writeArchive());
    std::uint64_t root = 0;
    // Bytes 8 to 15 hold the root group's position; memcpy reads them in host byte order, which is
    // the order the writer used here.
    std::memcpy(&root, whole.data() + 8, 8);
    const std::string file = tempDir.file("corrupt.abc");
    auto withWord = [&](std::size_t at, std::uint64_t word) {
        Bytes bytes = whole;
        std::memcpy(bytes.data() + at, &word, 8);
        writeBytes(file, bytes, bytes.size());
        return refusal(file);
    };
    EXPECT_NE(withWord(8, whole.size() + 100).find("past the end"), std::string::npos);
    EXPECT_NE(withWord(root, std::uint64_t{1} << 60).find("past the end"), std::string::npos);
    // The top object's reference: its child count becomes huge.
    std::uint64_t top = 0;
    // The root group begins with a count word, so child i sits at root + 8 + 8 i; child 2 is the
    // top object, whose own count word is then overwritten.
    std::memcpy(&top, whole.data() + root + 8 + 2 * 8, 8);
    EXPECT_NE(withWord(top, 0xffffffffffffULL).find("past the end"), std::string::npos);
    // The root's metadata table points past the end.
    EXPECT_NE(withWord(root + 8 + 5 * 8, (whole.size() + 1) | (std::uint64_t{1} << 63))
                  .find("past the end"),
              std::string::npos);
}

TEST_F(AlembicReaderTest, RefusesWhatIsNotARegularFileAndCannotOpenAMissingOne) {
    const std::string fifo = tempDir.file("fifo.abc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory, a FIFO and a device file must all be refused as not regular files.
    for (const std::string& path : {tempDir.path(), fifo, std::string("/dev/zero")}) {
        EXPECT_NE(refusal(path).find("not a regular file"), std::string::npos) << path;
    }
    // A missing file is not refused but raises system_error with no_such_file_or_directory, so
    // refusal() cannot be used for this case.
    try {
        AlembicArchiveReader reader(tempDir.file("missing.abc"));
        FAIL() << "a missing file was read";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

// ---- texture coordinates and velocities stored in ways the exporter does not write ----

using Alembic::ArchiveWriter;
using Alembic::ObjectWriter;
using Alembic::Pod;
using Alembic::Point3f;
using Alembic::PropertyKind;
using Alembic::SampledProperty;
using Alembic::Uv2f;
using Alembic::WrittenProperty;
using Triangles = std::vector<AnimatedMesh::Triangle>;

// A unit square stored as one quad whose face list starts at vertex 1, so that corner
// positions and vertex numbers differ. Reversed and split: corners (3, 2, 0) and (2, 1, 0),
// vertices (0, 3, 1) and (3, 2, 1).
const std::vector<Point3f> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
const std::vector<std::int32_t> kFace = {1, 2, 3, 0};
const std::vector<std::int32_t> kCount = {4};
// Corner 3 holds vertex kFace[3] = 0, corner 2 holds 3 and corner 0 holds 1, which gives the first
// vertex triangle (0, 3, 1).
const Triangles kTriangles = {{0, 3, 1}, {3, 2, 1}};

struct StoredUv {
    const char* what;
    const char* scope;
    std::vector<Uv2f> values;
    Triangles expected;  // empty: no uv read
};

// Lets gtest name each case by its description.
void PrintTo(const StoredUv& c, std::ostream* os) {
    *os << c.what;
}

template <typename T>
void setOnce(SampledProperty& property, const std::vector<T>& values) {
    // Writes one sample holding every value, passing the element count alongside the byte view.
    property.set(Alembic::asBytes(std::span<const T>(values)), values.size());
}

// One polygon mesh whose ".geom" holds P, the face list, a plain array "uv" of this scope and,
// when given, velocities.
std::string writeSquare(const std::string& file, const StoredUv& uv,
                        const std::vector<Point3f>& velocityValues = {}) {
    // The mesh sits directly under the top object with no transform, at a 1/24 step; the
    // velocities property is always created but is finished and added to .geom only when values
    // are given.
    ArchiveWriter archive(file);
    const std::uint32_t ts = archive.addTimeSampling({1.0 / 24, {0.0}});
    ObjectWriter mesh(archive, archive.top(), "square", "schema=AbcGeom_PolyMesh_v1");
    SampledProperty points(archive, "P", "", PropertyKind::Array, Pod::Float32, 3, ts);
    SampledProperty indices(archive, ".faceIndices", "", PropertyKind::Array, Pod::Int32, 1, ts);
    SampledProperty counts(archive, ".faceCounts", "", PropertyKind::Array, Pod::Int32, 1, ts);
    // The uv array's only metadata is its geoScope, which decides how the reader maps the values
    // onto the triangles.
    SampledProperty uvs(archive, "uv", Alembic::metadataString({{"geoScope", uv.scope}}),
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
    // The .geom compound is finished from the finished properties, then the object, and only then
    // is the archive closed.
    mesh.finish({Alembic::finishCompound(archive, ".geom", "", geometry)});
    archive.close();
    return file;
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
    // Per-corner uv follow the corner numbers, per-vertex and varying uv follow the vertex
    // triangles, and one value per face gives no uv indices at all.
    EXPECT_EQ(mesh.uvIndices(), uv.expected);
    // When uv are read, all stored values are kept (four here); otherwise none are kept.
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
    // Three uv against four corners must be refused with a message that gives the mesh path and
    // both counts.
    const StoredUv shortUv{"three for four corners", "fvr", {{0, 0}, {1, 0}, {1, 1}}, {}};
    EXPECT_NE(refusal(writeSquare(tempDir.file("uv.abc"), shortUv))
                  .find("/square has 3 uv for its 4 face corners"),
              std::string::npos);
    const StoredUv uv{"per vertex", "vtx", kFour, kTriangles};
    // Two velocities for four vertices are refused, while four zero velocities read without
    // complaint.
    EXPECT_NE(refusal(writeSquare(tempDir.file("velocities.abc"), uv, {{0, 1, 0}, {0, 1, 0}}))
                  .find("/square has velocities that are not one per vertex"),
              std::string::npos);
    EXPECT_EQ(refusal(writeSquare(tempDir.file("good.abc"), uv, std::vector<Point3f>(4))), "");
}

}  // namespace
}  // namespace Kavri
