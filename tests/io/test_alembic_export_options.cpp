/*
 * Exercises the exporter's options by recording a four-particle square and reading the archive
 * back two ways. The test-only reader checks the raw layout: property kinds, flags, sample counts,
 * time samplings and stored values. AlembicArchiveReader checks what a consumer of the file sees.
 * The fixture's record opens one mesh named square at frame(0) and writes further frames, so each
 * test chooses only the options and the frame count. Parameterised suites cover clocks and refused
 * options, the refusals also checking that a failed open leaves the archive opened before it
 * recording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/alembic/alembic_archive_reader.h"
#include "io/alembic_exporter.h"
#include "tests/io/alembic_test_reader.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

using AlembicTest::Archive;
using AlembicTest::Object;
using AlembicTest::Property;
using Indices = std::vector<std::int32_t>;
using Triangles = std::vector<AnimatedMesh::Triangle>;

// Where the library-written sample archives are looked for; the layout comparison skips itself
// when they are absent.
const std::filesystem::path kSamples = KAVRI_ALEMBIC_SAMPLES_DIR;

// A square of four particles (solver indices 1..4; particle 0 belongs to no mesh) that sinks
// and spreads from frame to frame, so every velocity differs.
std::vector<Vector3d> frame(int k) {
    // Example: frame(2) puts solver particle 2 at (1, 0, 0) x 1.2 + (0, -0.2, 0) = (1.2, -0.2, 0).
    std::vector<Vector3d> p = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    for (Vector3d& q : p) {
        q = q * (1.0 + 0.1 * k) + Vector3d(0.0, -0.05 * k * k, 0.0);
    }
    return p;
}

// Solver indices of the mesh's four particles, in the order that numbers its local vertices 0 to
// 3.
const Indices kParticles = {1, 2, 3, 4};
const Indices kFaces = {1, 2, 3, 1, 3, 4};  // counter-clockwise seen from +y
// kFaces with each solver index replaced by its position in kParticles, the form in which
// AnimatedMesh reports triangles.
const Triangles kLocalTriangles = {{0, 1, 2}, {0, 2, 3}};

// Four uv values at the unit square's corners, and six indices, one per face corner of kFaces in
// order.
MeshUvs squareUvs() {
    // Corner k of the face list takes value 3 - local vertex: indices differ from the faces.
    return {{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}, {3, 2, 1, 3, 1, 0}};
}

const Object& meshOf(const Archive& archive) {
    return archive.top.children.at(0).children.at(0);
}

class AlembicExportOptionsTest : public ::testing::Test {
protected:
    // The square over `frames` frames, written with these options.
    std::string record(const AlembicExportOptions& options, int frames = 3) {
        // Opened with one name, all five particles of frame(0), one face list and one particle
        // list; frames 1 to frames - 1 follow, so the archive holds frames samples.
        const std::string file = tempDir.file("square.abc");
        AlembicExporter exporter;
        EXPECT_TRUE(exporter.open(file, {"square"}, frame(0), {kFaces}, {kParticles}, options));
        for (int k = 1; k < frames; ++k) {
            exporter.writeFrame(frame(k), 0.0);
        }
        exporter.close();
        return file;
    }

    Testing::TempDir tempDir;
};

// One ShotClock case: the start and frame time passed as options, and the time sampling expected
// to hold them.
struct Clock {
    double start;
    double frameTime;
    std::uint32_t samplingIndex;  // 0 when the clock is the archive's default one
};

void PrintTo(const Clock& c, std::ostream* os) {
    *os << c.start << " + k x " << c.frameTime;
}

class ShotClock : public AlembicExportOptionsTest, public ::testing::WithParamInterface<Clock> {};

// Checks the clock three ways: the sampling's time per cycle and single stored start time, that
// every .geom property points at that sampling, and that the read times and positions equal start
// + k x frameTime and frame(k).
TEST_P(ShotClock, SamplesLieAtStartPlusFrameTimes) {
    const Clock& clock = GetParam();
    AlembicExportOptions options;
    options.startTime = clock.start;
    options.frameTime = clock.frameTime;
    const std::string file = record(options, 4);

    const Archive read(file);
    ASSERT_GT(read.timeSamplings.size(), clock.samplingIndex);
    EXPECT_EQ(read.timeSamplings[clock.samplingIndex].timePerCycle, clock.frameTime);
    EXPECT_EQ(read.timeSamplings[clock.samplingIndex].storedTimes,
              std::vector<double>{clock.start});
    for (const Property& p : meshOf(read).property(".geom").children) {
        EXPECT_EQ(p.timeSamplingIndex, clock.samplingIndex) << p.name;
    }
    const AnimatedMesh mesh = AlembicArchiveReader(file).meshes().at(0);
    ASSERT_EQ(mesh.times().size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.times()[k], clock.start + clock.frameTime * k) << k;  // as doubles
        // Vertex 0 of the mesh is solver particle 1; positions pass through float, so the expected
        // value is rounded the same way.
        EXPECT_EQ(mesh.sample(k)[0], frame(k)[1].cast<float>().cast<double>()) << k;
    }
}

// The last clock expects index 0 rather than 1, so its properties must refer to the default
// sampling instead of an added one.
INSTANTIATE_TEST_SUITE_P(Clocks, ShotClock,
                         ::testing::Values(Clock{1001.0 / 24, 1.0 / 24, 1}, Clock{-0.5, 0.1, 1},
                                           Clock{0.0, 1.0 / 60, 1},
                                           // the library's own default sampling, shared
                                           Clock{0.0, 1.0, 0}),
                         [](const auto& info) { return "Clock" + std::to_string(info.index); });

// Written clockwise, the local triangles {0,1,2} and {0,2,3} become {2,1,0} and {3,2,0}, and those
// corners' uv indices {3,2,1} and {3,1,0} become {1,2,3} and {0,1,3}.
TEST_F(AlembicExportOptionsTest, ClockwiseReversesEveryTriangleAndItsUv) {
    AlembicExportOptions options;
    options.clockwise = true;
    options.uvs = {squareUvs()};
    const std::string file = record(options);

    const Archive read(file);
    const Property& geom = meshOf(read).property(".geom");
    EXPECT_EQ(read.values<std::int32_t>(geom.child(".faceIndices"), 0),
              (Indices{2, 1, 0, 3, 2, 0}));
    EXPECT_EQ(read.values<std::uint32_t>(geom.child("uv").child(".indices"), 0),
              (std::vector<std::uint32_t>{1, 2, 3, 0, 1, 3}));
    // Read as Alembic's front-facing order, they are the cloth's own triangles again.
    const AnimatedMesh mesh = AlembicArchiveReader(file).meshes().at(0);
    EXPECT_EQ(mesh.triangles(), kLocalTriangles);
    EXPECT_EQ(mesh.uvIndices(), (Triangles{{3, 2, 1}, {3, 1, 0}}));
}

// Sample 0 has no earlier frame, so it holds 12 zeros, three per particle; sample k holds
// (frame(k) - frame(k - 1)) / frameTime. Example: at k = 1 particle 2 moves from (1, 0, 0) to
// (1.1, -0.05, 0), about (2.4, -1.2, 0) at 24 frames per second.
TEST_F(AlembicExportOptionsTest, VelocitiesAreTheChangeOverTheFrameTime) {
    AlembicExportOptions options;
    options.frameTime = 1.0 / 24;
    options.velocities = true;
    const std::string file = record(options);

    const Archive read(file);
    const Property& velocities = meshOf(read).property(".geom").child(".velocities");
    EXPECT_EQ(velocities.kind, 2);
    EXPECT_EQ(velocities.pod, 10);  // float32
    EXPECT_EQ(velocities.extent, 3);
    EXPECT_EQ(velocities.metadata, "interpretation=vector");
    EXPECT_EQ(velocities.sampleCount, 3u);
    EXPECT_EQ(read.values<float>(velocities, 0), std::vector<float>(12, 0.0f));
    const AnimatedMesh mesh = AlembicArchiveReader(file).meshes().at(0);
    ASSERT_TRUE(mesh.hasVelocities());
    for (int k = 1; k < 3; ++k) {
        std::vector<float> expected;
        for (const std::int32_t g : kParticles) {
            const Vector3d v = (frame(k)[g] - frame(k - 1)[g]) / options.frameTime;
            expected.insert(expected.end(), {static_cast<float>(v.x()), static_cast<float>(v.y()),
                                             static_cast<float>(v.z())});
        }
        // Compared exactly: the expected values are cast to float as stored, and the reader's
        // values must equal those floats once widened to double.
        EXPECT_EQ(read.values<float>(velocities, k), expected) << k;
        const std::vector<Vector3d> back = mesh.velocities(k);
        for (std::size_t v = 0; v < back.size(); ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(back[v][axis], expected[3 * v + axis]);
            }
        }
    }
}

// Sample 2 is read from a constant property: the test reader maps every index to its one stored
// block, while the header still counts three samples on time sampling 1.
TEST_F(AlembicExportOptionsTest, UvIsWrittenOnceAndHeldByEverySample) {
    AlembicExportOptions options;
    options.uvs = {squareUvs()};
    const std::string file = record(options);

    const Archive read(file);
    const Property& uv = meshOf(read).property(".geom").child("uv");
    const Property& values = uv.child(".vals");
    const Property& indices = uv.child(".indices");
    EXPECT_EQ(read.values<float>(values, 2), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(read.values<std::uint32_t>(indices, 2),
              (std::vector<std::uint32_t>{3, 2, 1, 3, 1, 0}));
    for (const Property* p : {&values, &indices}) {
        EXPECT_TRUE(p->constant) << p->name;
        EXPECT_EQ(p->sampleCount, 3u) << p->name;
        EXPECT_EQ(p->timeSamplingIndex, 1u) << p->name;
    }
    const AnimatedMesh mesh = AlembicArchiveReader(file).meshes().at(0);
    EXPECT_EQ(mesh.uvs(), (std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // Read back counter-clockwise, each triangle's corners keep their uv.
    EXPECT_EQ(mesh.triangles(), (Triangles{{2, 1, 0}, {3, 2, 0}}));
    EXPECT_EQ(mesh.uvIndices(), (Triangles{{1, 2, 3}, {0, 1, 3}}));
    EXPECT_FALSE(mesh.hasVelocities());
    // With no velocities written, asking for them throws instead of returning an empty list.
    EXPECT_THROW(mesh.velocities(0), std::invalid_argument);
}

// What the Alembic library wrote for its indexed face-varying uv, and what the exporter writes:
// the same names, kinds, plain-old-data types, extents, flags and metadata.
TEST_F(AlembicExportOptionsTest, UvIsLaidOutAsTheLibraryLaysItOut) {
    const std::filesystem::path abc = kSamples / "with_normals_and_uvs.abc";
    if (!std::filesystem::exists(abc)) {
        GTEST_SKIP() << "the Alembic sample archives are not at " << kSamples;
    }
    const Archive library(abc.string());
    const Property& theirs =
        library.top.children.at(0).children.at(0).property(".geom").child("uv");
    AlembicExportOptions options;
    options.uvs = {squareUvs()};
    const Archive ours(record(options));
    const Property& mine = meshOf(ours).property(".geom").child("uv");

    // Kind, POD type, flags and extent; the metadata index and the size hint may differ.
    constexpr std::uint32_t kLayoutBits = 0x000fff03;
    EXPECT_EQ(mine.metadata, theirs.metadata);
    EXPECT_EQ(mine.info & kLayoutBits, theirs.info & kLayoutBits);
    // Children are matched by position, so the exporter must write them in the library's order as
    // well as with its names.
    ASSERT_EQ(mine.children.size(), theirs.children.size());
    for (std::size_t i = 0; i < mine.children.size(); ++i) {
        const Property& a = mine.children[i];
        const Property& b = theirs.children[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.metadata, b.metadata) << a.name;
        EXPECT_EQ(a.info & kLayoutBits, b.info & kLayoutBits) << a.name;
    }
}

// One refused option set: a label printed for the case, the options, and the exact
// invalid_argument text expected.
struct Refusal {
    const char* what;
    AlembicExportOptions options;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.what;
}

AlembicExportOptions withClock(double start, double frameTime) {
    AlembicExportOptions options;
    options.startTime = start;
    options.frameTime = frameTime;
    return options;
}

AlembicExportOptions withUvs(std::vector<std::optional<MeshUvs>> uvs) {
    AlembicExportOptions options;
    options.uvs = std::move(uvs);
    return options;
}

class RefusedOptions : public AlembicExportOptionsTest,
                       public ::testing::WithParamInterface<Refusal> {};

// A refused open must throw and leave the exporter's earlier archive open: the kept archive still
// takes frame 1 and closes with two P samples, frames 0 and 1.
TEST_P(RefusedOptions, ThrowBeforeAnythingIsTouched) {
    const std::string kept = tempDir.file("kept.abc");
    const std::string refused = tempDir.file("refused.abc");
    AlembicExporter exporter;
    ASSERT_TRUE(exporter.open(kept, {"square"}, frame(0), {kFaces}, {kParticles}));
    try {
        exporter.open(refused, {"square"}, frame(0), {kFaces}, {kParticles}, GetParam().options);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    // A refusal must leave no file behind at the refused path.
    EXPECT_FALSE(std::filesystem::exists(refused));
    // The archive open before goes on recording.
    exporter.writeFrame(frame(1), 0.0);
    exporter.close();
    EXPECT_EQ(meshOf(Archive(kept)).property(".geom").child("P").sampleCount, 2u);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Frame times must be finite and above 0 and start times finite; uvs need one entry per mesh name,
// one index per face corner (6 here), and each index within the values.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptions,
    ::testing::Values(
        Refusal{"zero frame time", withClock(0.0, 0.0),
                "the frame time 0 is not a finite number above 0"},
        Refusal{"negative frame time", withClock(0.0, -0.5),
                "the frame time -0.5 is not a finite number above 0"},
        Refusal{"infinite frame time", withClock(0.0, kInfinity),
                "the frame time inf is not a finite number above 0"},
        Refusal{"NaN frame time", withClock(0.0, kNaN),
                "the frame time nan is not a finite number above 0"},
        Refusal{"infinite start", withClock(-kInfinity, 0.1),
                "the start time -inf is not a finite number"},
        Refusal{"uv for another number of meshes", withUvs({std::nullopt, std::nullopt}),
                "uvs has 2 entries for 1 names"},
        Refusal{"uv indices short of the face list", withUvs({MeshUvs{{{0, 0}}, {0, 0, 0}}}),
                "the uv of mesh square has 3 indices for its 6 face corners"},
        Refusal{"uv index past the values", withUvs({MeshUvs{{{0, 0}}, {0, 0, 0, 0, 1, 0}}}),
                "uv index 1 of mesh square is outside its 1 values"},
        Refusal{"negative uv index", withUvs({MeshUvs{{{0, 0}}, {0, 0, 0, 0, -1, 0}}}),
                "uv index -1 of mesh square is outside its 1 values"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace Kavri
