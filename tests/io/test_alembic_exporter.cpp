/*
 * Exercises AlembicExporter end to end: each test opens an archive through the exporter, writes
 * frames, then closes or destroys it, and parses the finished file with the AlembicTest reader to
 * check the object tree, property layout, sample counts and stored values. Helpers build
 * predictable position frames, compute the floats a mesh should hold for its particle list, and
 * reach a mesh's .geom children. Parameterised suites cover face renumbering, forked children,
 * refused input and refused names. Every test writes into the fixture's own temporary directory,
 * and CoutCapture lets logged error lines be compared exactly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/alembic_exporter.h"
#include "tests/io/alembic_test_reader.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

using AlembicTest::Archive;
using AlembicTest::Object;
using AlembicTest::Property;
using Indices = std::vector<std::int32_t>;

// Colour codes the expected error lines are wrapped in, so captured output can be matched byte for
// byte.
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

// Redirects std::cout into a string for the object's lifetime and restores the previous buffer on
// destruction. captured is declared before previousBuffer, so it already exists when its buffer is
// handed to std::cout in the initialiser list. The destructor body runs before captured is
// destroyed, so std::cout never points at a dead buffer.
class CoutCapture {
public:
    CoutCapture() : previousBuffer(std::cout.rdbuf(captured.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previousBuffer); }
    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previousBuffer;
};

// Rebuilds one complete logged error line, prefix and trailing newline included, for exact
// comparison with captured output.
std::string errorLine(const std::string& message) {
    return kRed + "[Kavri][ERROR] " + message + kReset + "\n";
}

// Reads the whole file as raw bytes so two archives can be compared for identity. A file that
// cannot be opened yields an empty vector rather than an error.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// n positions whose coordinates differ from frame to frame and from particle to particle.
std::vector<Vector3d> frame(std::size_t n, int k) {
    // The x coordinate depends only on the particle index and y and z only on the frame index. For
    // example, i = 2 and k = 3 give (0.2, -0.09, 0.6).
    std::vector<Vector3d> p(n);
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = Vector3d(0.1 * i, -0.01 * k * k, 0.3 + 0.1 * k);
    }
    return p;
}

// Gathers the listed particles' positions in list order, not index order, and narrows each
// coordinate to float, flattening x, y, z per particle. This is the layout expected in P. A
// particle listed twice appears twice.
std::vector<float> narrowed(const std::vector<Vector3d>& positions, const Indices& particles) {
    std::vector<float> out;
    for (const std::int32_t g : particles) {
        for (int axis = 0; axis < 3; ++axis) {
            out.push_back(static_cast<float>(positions[g][axis]));
        }
    }
    return out;
}

// The m-th top-level child is a mesh's transform, and its first child is the mesh itself. at()
// throws when either is missing, which the test then reports as a failure.
const Object& meshOf(const Archive& archive, std::size_t m) {
    return archive.top.children.at(m).children.at(0);
}

const Property& geom(const Object& mesh, const std::string& name) {
    return mesh.property(".geom").child(name);
}

// Each test gets a fresh temporary directory, and path() maps a bare file name into it.
class AlembicExporterTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return tempDir.file(name); }

    Testing::TempDir tempDir;
};

TEST_F(AlembicExporterTest, MeshesBecomeTransformsWithOneMeshEachInNameOrder) {
    const std::string file = path("two.abc");
    AlembicExporter exporter;
    ASSERT_TRUE(exporter.open(file, {"shirt", "flag"}, frame(6, 0), {{0, 1, 2}, {3, 4, 5}},
                              {{0, 1, 2}, {3, 4, 5}}));
    exporter.close();

    const Archive read(file);
    // The header fields are compared with fixed values. The metadata is matched only as a prefix
    // because build text follows the version.
    EXPECT_EQ(read.layoutVersion, 0);
    EXPECT_EQ(read.libraryVersion, 10808);
    EXPECT_EQ(read.archiveMetadata.rfind("_ai_AlembicVersion=Alembic 1.8.8 (built ", 0), 0u);
    ASSERT_EQ(read.top.children.size(), 2u);
    const char* names[] = {"shirt", "flag"};
    for (std::size_t m = 0; m < 2; ++m) {
        const Object& xform = read.top.children[m];
        EXPECT_EQ(xform.name, std::string(names[m]) + "_xform");
        EXPECT_EQ(xform.metadata, "schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform");
        ASSERT_EQ(xform.properties.size(), 1u);
        EXPECT_TRUE(xform.property(".xform").children.empty());  // never sampled
        ASSERT_EQ(xform.children.size(), 1u);
        const Object& mesh = xform.children[0];
        EXPECT_EQ(mesh.name, std::string(names[m]) + "_mesh");
        EXPECT_EQ(mesh.metadata,
                  "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1;"
                  "schemaObjTitle=AbcGeom_PolyMesh_v1:.geom");
        EXPECT_TRUE(mesh.children.empty());
        const Property& g = mesh.property(".geom");
        // The exporter's four .geom children must appear in exactly this order.
        ASSERT_EQ(g.children.size(), 4u);
        const char* props[] = {".selfBnds", "P", ".faceIndices", ".faceCounts"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g.children[i].name, props[i]);
        }
    }
}

// particles lists global position indices, faces holds global indices, localFaces is the expected
// renumbering, and counts is the expected per-face vertex counts.
struct TopologyCase {
    const char* what;
    Indices particles;
    Indices faces;
    Indices localFaces;
    Indices counts;
};

void PrintTo(const TopologyCase& c, std::ostream* os) {
    *os << c.what;
}

class ExportedTopology : public AlembicExporterTest,
                         public ::testing::WithParamInterface<TopologyCase> {};

TEST_P(ExportedTopology, FacesAreRenumberedToLocalVertices) {
    const TopologyCase& c = GetParam();
    const std::string file = path("topology.abc");
    // Sixteen positions cover every global index used by the cases, the largest being 13.
    const std::vector<Vector3d> positions = frame(16, 0);
    {
        // The inner scope destroys the exporter, which completes the archive before it is read.
        AlembicExporter exporter;
        ASSERT_TRUE(exporter.open(file, {"cloth"}, positions, {c.faces}, {c.particles}));
        exporter.writeFrame(frame(16, 1), 0.0);
    }
    const Archive read(file);
    const Object& mesh = meshOf(read, 0);
    // Samples 0 (from open) and 1 (from writeFrame) must both carry identical topology.
    for (std::uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(read.values<std::int32_t>(geom(mesh, ".faceIndices"), k), c.localFaces) << k;
        EXPECT_EQ(read.values<std::int32_t>(geom(mesh, ".faceCounts"), k), c.counts) << k;
    }
    EXPECT_EQ(read.values<float>(geom(mesh, "P"), 0), narrowed(positions, c.particles));
    // Topology is written once and held by constant properties.
    EXPECT_TRUE(geom(mesh, ".faceIndices").constant);
    EXPECT_TRUE(geom(mesh, ".faceCounts").constant);
}

// Faces are renumbered to the position of each particle in the mesh's list. In "global to local",
// 10→0, 11→1, 12→2, 13→3, so the faces become {0,1,2,1,3,2} with counts {3,3}. An in-range index
// that is not listed, such as 3, becomes 0. Counts are three per whole triangle: seven entries
// give two faces while all seven indices are kept. A particle listed twice maps to its later slot,
// so 5→2. Cases are named by index because the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportedTopology,
    ::testing::Values(
        TopologyCase{"global to local",
                     {10, 11, 12, 13},
                     {10, 11, 12, 11, 13, 12},
                     {0, 1, 2, 1, 3, 2},
                     {3, 3}},
        TopologyCase{
            "index in range but not a particle of the mesh", {2, 4}, {4, 3, 2}, {1, 0, 0}, {3}},
        TopologyCase{"seven entries make two faces",
                     {0, 1, 2},
                     {0, 1, 2, 2, 1, 0, 1},
                     {0, 1, 2, 2, 1, 0, 1},
                     {3, 3}},
        TopologyCase{"no particles", {}, {0}, {0}, {}},
        TopologyCase{"no faces", {3, 4}, {}, {}, {}},
        TopologyCase{
            "particle listed twice: the later vertex wins", {5, 6, 5}, {5, 6, 5}, {2, 1, 2}, {3}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(AlembicExporterTest, PositionsAreStoredAsFloatsOneSamplePerFrameAtSixtyPerSecond) {
    const std::string file = path("frames.abc");
    // The order {4,0,2} is deliberately unsorted, so P must follow the list order.
    const Indices particles = {4, 0, 2};
    std::vector<std::vector<Vector3d>> frames;
    for (int k = 0; k < 5; ++k) {
        frames.push_back(frame(5, k));
    }
    {
        AlembicExporter exporter;
        // Faces {4,0,2} renumber to {0,1,2}.
        ASSERT_TRUE(exporter.open(file, {"cloth"}, frames[0], {{4, 0, 2}}, {particles}));
        for (int k = 1; k < 5; ++k) {
            // The times passed decrease and ignore the 1/60 spacing, yet the sampling stays
            // uniform.
            exporter.writeFrame(frames[k], 100.0 - k);
        }
    }
    const Archive read(file);
    // Two time samplings exist. The exporter's is index 1, starts at 0, steps 1/60 and counts five
    // samples: one from open plus four frames.
    ASSERT_EQ(read.timeSamplings.size(), 2u);
    EXPECT_EQ(read.timeSamplings[1].timePerCycle, 1.0 / 60.0);
    EXPECT_EQ(read.timeSamplings[1].storedTimes, std::vector<double>{0.0});
    EXPECT_EQ(read.timeSamplings[1].maxSamples, 5u);
    const Object& mesh = meshOf(read, 0);
    for (const Property& p : mesh.property(".geom").children) {
        EXPECT_EQ(p.timeSamplingIndex, 1u) << p.name;
        EXPECT_EQ(p.sampleCount, 5u) << p.name;
    }
    const Property& positions = geom(mesh, "P");
    const Property& bounds = geom(mesh, ".selfBnds");
    for (std::uint32_t k = 0; k < 5; ++k) {
        const std::vector<float> expected = narrowed(frames[k], particles);
        EXPECT_EQ(read.values<float>(positions, k), expected) << k;
        // The bounds are six doubles, minima then maxima per axis, taken from the float-narrowed
        // vertices. For example, x values 0.4f, 0 and 0.2f give 0 and 0.4f widened to double.
        const std::vector<double> box = read.values<double>(bounds, k);
        ASSERT_EQ(box.size(), 6u);
        for (int axis = 0; axis < 3; ++axis) {
            double lo = expected[axis], hi = expected[axis];
            for (std::size_t v = 0; v < 3; ++v) {
                lo = std::min<double>(lo, expected[3 * v + axis]);
                hi = std::max<double>(hi, expected[3 * v + axis]);
            }
            EXPECT_EQ(box[axis], lo);
            EXPECT_EQ(box[axis + 3], hi);
        }
    }
    EXPECT_EQ(read.values<float>(positions, 0)[0],
              0.4f);  // nearest float, not a rounding of 0.1f*4
    // Index 3 is particle 0's x, which is 0.1 * 0.
    EXPECT_EQ(read.values<float>(positions, 0)[3], 0.0f);
}

TEST_F(AlembicExporterTest, FrameTimeDoesNotEnterTheArchive) {
    // Each call destroys its exporter at the end of the lambda, so both files are complete before
    // their bytes are compared.
    const auto record = [&](const std::string& file, std::vector<double> times) {
        AlembicExporter exporter;
        ASSERT_TRUE(exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
        for (std::size_t k = 0; k < times.size(); ++k) {
            exporter.writeFrame(frame(3, k + 1), times[k]);
        }
    };
    // One run repeats and reverses its times; the other is evenly spaced. Identical bytes show the
    // time argument leaves no trace.
    record(path("a.abc"), {5.0, 0.0, 5.0});
    record(path("b.abc"), {1.0 / 60, 2.0 / 60, 3.0 / 60});
    EXPECT_EQ(fileBytes(path("a.abc")), fileBytes(path("b.abc")));
    // Four samples: the one written by open plus three frames.
    EXPECT_EQ(geom(meshOf(Archive(path("a.abc")), 0), "P").sampleCount, 4u);
}

TEST_F(AlembicExporterTest, RepeatedFramesAreCountedAndReadBackInOrder) {
    const std::string file = path("repeat.abc");
    const std::vector<Vector3d> a = frame(3, 0), b = frame(3, 1);
    // Samples 2 and 4 are where the value first and last differs from its predecessor, matching
    // firstChanged and lastChanged below. Sample 5 equals sample 4.
    const std::vector<std::vector<Vector3d>> sequence = {a, a, b, b, a, a};
    {
        AlembicExporter exporter;
        ASSERT_TRUE(exporter.open(file, {"cloth"}, sequence[0], {{0, 1, 2}}, {{0, 1, 2}}));
        for (std::size_t k = 1; k < sequence.size(); ++k) {
            exporter.writeFrame(sequence[k], 0.0);
        }
    }
    const Archive read(file);
    const Property& positions = geom(meshOf(read, 0), "P");
    EXPECT_EQ(positions.sampleCount, 6u);
    EXPECT_EQ(positions.firstChanged, 2u);
    EXPECT_EQ(positions.lastChanged, 4u);
    for (std::uint32_t k = 0; k < sequence.size(); ++k) {
        EXPECT_EQ(read.values<float>(positions, k), narrowed(sequence[k], {0, 1, 2})) << k;
    }
    // A return to an earlier frame points at that frame's block instead of writing it again.
    EXPECT_EQ(read.sample(positions, 4).key, read.sample(positions, 0).key);
    EXPECT_EQ(positions.slots[2 * 3], positions.slots[0]);
}

// With no names there are no meshes, so a frame of any size has nothing to index into and is
// ignored. The exporter's time sampling is still written.
TEST_F(AlembicExporterTest, OpenWithoutNamesMakesAnEmptyArchiveAndFramesDoNothing) {
    const std::string file = path("empty.abc");
    AlembicExporter exporter;
    ASSERT_TRUE(exporter.open(file, {}, {}, {}, {}));
    exporter.writeFrame(frame(3, 1), 0.0);
    exporter.close();
    const Archive read(file);
    EXPECT_TRUE(read.top.children.empty());
    ASSERT_EQ(read.timeSamplings.size(), 2u);
    EXPECT_EQ(read.timeSamplings[1].timePerCycle, 1.0 / 60.0);
}

TEST_F(AlembicExporterTest, CloseIsIdempotentAndLaterFramesWriteNothing) {
    const std::string file = path("closed.abc");
    AlembicExporter exporter;
    // Closing and writing before any open must neither throw nor create anything.
    exporter.close();  // nothing open yet
    exporter.writeFrame(frame(3, 0), 0.0);
    ASSERT_TRUE(exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
    exporter.close();
    // Snapshot taken after the first close. A second close and a later frame must leave these
    // bytes unchanged.
    const std::vector<std::uint8_t> closed = fileBytes(file);
    exporter.close();
    exporter.writeFrame(frame(3, 1), 0.0);
    EXPECT_EQ(fileBytes(file), closed);
    // Only the sample written by open is present.
    EXPECT_EQ(geom(meshOf(Archive(file), 0), "P").sampleCount, 1u);
}

TEST_F(AlembicExporterTest, DestructionCompletesTheArchive) {
    const std::string file = path("destroyed.abc");
    {
        AlembicExporter exporter;
        ASSERT_TRUE(exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
        exporter.writeFrame(frame(3, 1), 0.0);
        // The file is read while the exporter is still open. The byte check accepts a file too
        // short to hold the flag.
        const std::vector<std::uint8_t> partial = fileBytes(file);
        EXPECT_TRUE(partial.size() < 6 || partial[5] == 0x00);  // not yet marked complete
    }
    // Leaving the scope ran the destructor, which completed the archive with both samples.
    EXPECT_EQ(geom(meshOf(Archive(file), 0), "P").sampleCount, 2u);
}

TEST_F(AlembicExporterTest, OpeningAnotherArchiveCompletesTheFirst) {
    const std::string first = path("first.abc"), second = path("second.abc");
    AlembicExporter exporter;
    ASSERT_TRUE(exporter.open(first, {"a"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
    exporter.writeFrame(frame(3, 1), 0.0);
    // Opening a second archive completes the first, so it can be read right away.
    ASSERT_TRUE(exporter.open(second, {"b"}, frame(4, 0), {{1, 2, 3}}, {{1, 2, 3}}));
    const Archive done(first);
    EXPECT_EQ(done.top.children.at(0).name, "a_xform");
    EXPECT_EQ(geom(meshOf(done, 0), "P").sampleCount, 2u);

    exporter.writeFrame(frame(4, 1), 0.0);
    exporter.writeFrame(frame(4, 2), 0.0);
    exporter.close();
    const Archive read(second);
    EXPECT_EQ(read.top.children.at(0).name, "b_xform");
    // Sample count 3: one from open plus two frames, none of which reached the first file.
    EXPECT_EQ(geom(meshOf(read, 0), "P").sampleCount, 3u);
    EXPECT_EQ(geom(meshOf(Archive(first), 0), "P").sampleCount, 2u);  // untouched since
}

TEST_F(AlembicExporterTest, ReopeningTheFileBeingWrittenStartsItAfresh) {
    const std::string file = path("same.abc");
    AlembicExporter exporter;
    ASSERT_TRUE(exporter.open(file, {"old"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
    exporter.writeFrame(frame(3, 1), 0.0);
    // Reopening the same path replaces the archive being written, so nothing of "old" or its frame
    // survives.
    ASSERT_TRUE(exporter.open(file, {"new"}, frame(3, 2), {{0, 1, 2}}, {{0, 1, 2}}));
    exporter.close();
    const Archive read(file);
    ASSERT_EQ(read.top.children.size(), 1u);
    EXPECT_EQ(read.top.children[0].name, "new_xform");
    EXPECT_EQ(read.values<float>(geom(meshOf(read, 0), "P"), 0), narrowed(frame(3, 2), {0, 1, 2}));
}

TEST_F(AlembicExporterTest, ArchiveStillOpenWhenTheProcessExitsIsCompleted) {
    const std::string file = path("exit.abc");
    // The block runs in a separate death-test process. A failed open ends it with code 3 via
    // _Exit, failing the exit-code check without running exit handlers. The parent then expects
    // both samples in the file even though std::exit ran no destructor for the exporter.
    EXPECT_EXIT(
        {
            AlembicExporter exporter;  // std::exit runs no destructor of this frame
            if (!exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}))
                std::_Exit(3);
            exporter.writeFrame(frame(3, 1), 0.0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(geom(meshOf(Archive(file), 0), "P").sampleCount, 2u);
}

// What a child forked while its parent records does with its copy of the exporter.
enum class ChildAction {
    Exits,
    ClosesThenExits,
    DropsItsCopy,
    EndsAbruptly,
    WritesAFrame,
    OpensItsOwnArchive
};

// Pairs a printable description with the action the forked child takes.
struct ForkCase {
    const char* what;
    ChildAction action;
};

void PrintTo(const ForkCase& c, std::ostream* os) {
    *os << c.what;
}

// Ends the child: exit status 0 when it behaved as expected.
[[noreturn]] void runChild(ChildAction action, std::optional<AlembicExporter>& exporter,
                           const std::string& ownFile) {
    // Every branch ends the process. Exit status 0 means the child behaved as expected, 1 means it
    // did not, and 2 is reached only for a value outside the enum.
    switch (action) {
        case ChildAction::Exits:
            std::exit(0);  // exit handlers and stdio run, the exporter's destructor does not
        case ChildAction::ClosesThenExits:
            exporter->close();
            std::exit(0);
        case ChildAction::DropsItsCopy:
            // Runs the child's copy of the exporter's destructor explicitly before exiting.
            exporter.reset();
            std::exit(0);
        case ChildAction::EndsAbruptly:
            // Ends with no exit handlers and no stdio flush.
            std::_Exit(0);
        case ChildAction::WritesAFrame:
            // The child's copy must refuse to write into the parent's archive by throwing
            // std::logic_error. Returning normally counts as failure.
            try {
                exporter->writeFrame(frame(3, 9), 0.0);
            } catch (const std::logic_error&) {
                std::exit(0);
            }
            std::_Exit(1);
        case ChildAction::OpensItsOwnArchive:
            try {
                // The inherited copy must still open, record and close an archive of its own,
                // which must then hold two samples. A false open or any exception falls through to
                // status 1.
                if (exporter->open(ownFile, {"child"}, frame(3, 5), {{0, 1, 2}}, {{0, 1, 2}})) {
                    exporter->writeFrame(frame(3, 6), 0.0);
                    exporter->close();
                    std::exit(geom(meshOf(Archive(ownFile), 0), "P").sampleCount == 2 ? 0 : 1);
                }
            } catch (const std::exception&) {
            }
            std::_Exit(1);
    }
    std::_Exit(2);
}

// Records the same four frames with or without a fork, so the parent's file can be compared with
// one no child ever saw.
class ForkedChild : public AlembicExporterTest, public ::testing::WithParamInterface<ForkCase> {
protected:
    // Two frames, a fork if asked, two more frames and close.
    void record(const std::string& file, bool fork) {
        // Held in an optional so the DropsItsCopy child can destroy its copy explicitly before
        // exiting.
        std::optional<AlembicExporter> exporter(std::in_place);
        ASSERT_TRUE(exporter->open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
        exporter->writeFrame(frame(3, 1), 0.0);
        if (fork) {
            std::cout.flush();  // so the child's exit does not print our output again
            // Flushes every C stdio stream as well, so buffered data is not emitted a second time
            // when the child exits.
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            // runChild never returns, so only the parent reaches the code below.
            if (child == 0) {
                runChild(GetParam().action, exporter, path("child.abc"));
            }
            // The child must have exited normally with status 0.
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // The parent keeps recording after the child has finished, whatever the child did.
        exporter->writeFrame(frame(3, 2), 0.0);
        exporter->writeFrame(frame(3, 3), 0.0);
        exporter->close();
    }
};

// Only the process that opened an archive writes or completes it: the parent's later frames
// land where they belong and the file equals one recorded without a fork.
TEST_P(ForkedChild, LeavesItsParentsArchiveAlone) {
    record(path("forked.abc"), true);
    record(path("alone.abc"), false);
    const Archive read(path("forked.abc"));
    const Property& positions = geom(meshOf(read, 0), "P");
    ASSERT_EQ(positions.sampleCount, 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(read.values<float>(positions, k),
                  narrowed(frame(3, static_cast<int>(k)), {0, 1, 2}))
            << k;
    }
    // Byte identity with the unforked recording shows the child added or completed nothing in the
    // parent's file.
    EXPECT_EQ(fileBytes(path("forked.abc")), fileBytes(path("alone.abc")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForkedChild,
    ::testing::Values(ForkCase{"exits", ChildAction::Exits},
                      ForkCase{"closes, then exits", ChildAction::ClosesThenExits},
                      ForkCase{"drops its copy", ChildAction::DropsItsCopy},
                      ForkCase{"ends without exit handlers", ChildAction::EndsAbruptly},
                      ForkCase{"writes a frame, which throws", ChildAction::WritesAFrame},
                      ForkCase{"opens an archive of its own", ChildAction::OpensItsOwnArchive}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// positions is the number of positions passed to open. message is the text expected after the
// "Alembic Exception: " prefix.
struct RejectedOpen {
    const char* what;
    std::vector<std::string> names;
    std::size_t positions;
    std::vector<Indices> faces;
    std::vector<Indices> particles;
    const char* message;
};

void PrintTo(const RejectedOpen& c, std::ostream* os) {
    *os << c.what;
}

class RejectedInput : public AlembicExporterTest,
                      public ::testing::WithParamInterface<RejectedOpen> {};

// Input that would make the exporter read outside an array is refused before any file is made;
// an archive already recording carries on.
TEST_P(RejectedInput, OpenAnswersFalseLogsAndKeepsThePreviousArchive) {
    const RejectedOpen& c = GetParam();
    const std::string previous = path("previous.abc"), rejected = path("rejected.abc");
    AlembicExporter exporter;
    // An archive is already recording when the bad open is attempted.
    ASSERT_TRUE(exporter.open(previous, {"keep"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
    {
        // The capture ends with this scope, so later output goes to the real std::cout.
        CoutCapture capture;
        EXPECT_FALSE(exporter.open(rejected, c.names, frame(c.positions, 0), c.faces, c.particles));
        EXPECT_EQ(capture.text(), errorLine(std::string("Alembic Exception: ") + c.message));
    }
    // The refused open must not have created its file.
    EXPECT_FALSE(std::filesystem::exists(rejected));
    exporter.writeFrame(frame(3, 1), 0.0);
    exporter.close();
    // Two samples, from the first open and the frame after the refusal, show the earlier archive
    // kept recording.
    EXPECT_EQ(geom(meshOf(Archive(previous), 0), "P").sampleCount, 2u);
}

// A particle index must lie in [0, positions), so 3 fails with 3 positions. A face index is
// checked against the mesh's particle range, whose upper end is the largest particle: 4 fails
// against particles {0,1,2} even with 5 positions. An empty particle list prints the range 0..0.
// One bad mesh refuses the whole open, and names, face lists and particle lists must match in
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedInput,
    ::testing::Values(RejectedOpen{"negative particle",
                                   {"c"},
                                   3,
                                   {{0}},
                                   {{0, -1}},
                                   "particle index -1 of mesh c is outside the 3 positions"},
                      RejectedOpen{"particle at the end of the positions",
                                   {"c"},
                                   3,
                                   {{0}},
                                   {{0, 3}},
                                   "particle index 3 of mesh c is outside the 3 positions"},
                      RejectedOpen{"negative face index",
                                   {"c"},
                                   3,
                                   {{0, -2, 1}},
                                   {{0, 1}},
                                   "face index -2 of mesh c is outside its particle range 0..1"},
                      RejectedOpen{"face index above the largest particle",
                                   {"c"},
                                   5,
                                   {{0, 1, 4}},
                                   {{0, 1, 2}},
                                   "face index 4 of mesh c is outside its particle range 0..2"},
                      RejectedOpen{"face index with no particles",
                                   {"c"},
                                   3,
                                   {{1}},
                                   {{}},
                                   "face index 1 of mesh c is outside its particle range 0..0"},
                      RejectedOpen{"second mesh at fault",
                                   {"a", "b"},
                                   3,
                                   {{0}, {0}},
                                   {{0}, {7}},
                                   "particle index 7 of mesh b is outside the 3 positions"},
                      RejectedOpen{"fewer face lists than names",
                                   {"a", "b"},
                                   3,
                                   {{0}},
                                   {{0}, {1}},
                                   "2 names but 1 face lists and 2 particle lists"},
                      RejectedOpen{"fewer particle lists than names",
                                   {"a", "b"},
                                   3,
                                   {{0}, {0}},
                                   {{0}},
                                   "2 names but 2 face lists and 1 particle lists"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// An unopenable path is reported as the library's own exception text, including the full file
// path, after the usual prefix.
TEST_F(AlembicExporterTest, FileThatCannotBeCreatedIsReportedAsTheLibraryWordsIt) {
    const std::string file = path("missing/dir/out.abc");
    AlembicExporter exporter;
    CoutCapture capture;
    EXPECT_FALSE(exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
    EXPECT_EQ(capture.text(), errorLine("Alembic Exception: OArchive::OArchive( iFileName )\n"
                                        "ERROR: EXCEPTION:\nCould not open file: " +
                                        file));
}

// kept lists the transform names expected to survive in the archive.
struct RejectedName {
    std::vector<std::string> names;
    const char* cause;
    std::vector<std::string> kept;
};

void PrintTo(const RejectedName& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.names);
}

class RejectedNames : public AlembicExporterTest,
                      public ::testing::WithParamInterface<RejectedName> {};

// The library refuses such names while creating the objects: the meshes before the failing one
// stay in the new archive and keep recording.
TEST_P(RejectedNames, OpenStopsAtTheFailingMeshAndKeepsTheOnesBefore) {
    const RejectedName& c = GetParam();
    const std::string file = path("names.abc");
    const std::size_t n = c.names.size();
    AlembicExporter exporter;
    {
        CoutCapture capture;
        // Every mesh gets the same valid faces and particles, so only the names can fail.
        EXPECT_FALSE(exporter.open(file, c.names, frame(3, 0), std::vector<Indices>(n, {0, 1, 2}),
                                   std::vector<Indices>(n, {0, 1, 2})));
        EXPECT_EQ(
            capture.text(),
            errorLine(std::string("Alembic Exception: OSchemaObject::OSchemaObject( OObject )\n"
                                  "ERROR: EXCEPTION:\n") +
                      c.cause));
    }
    // The meshes created before the failure still record: each gets the open sample plus this
    // frame.
    exporter.writeFrame(frame(3, 1), 0.0);
    exporter.close();
    const Archive read(file);
    ASSERT_EQ(read.top.children.size(), c.kept.size());
    for (std::size_t m = 0; m < c.kept.size(); ++m) {
        EXPECT_EQ(read.top.children[m].name, c.kept[m]);
        EXPECT_EQ(geom(meshOf(read, m), "P").sampleCount, 2u);
    }
}

// A repeated name collides as a_xform; a slash is illegal inside an object name.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedNames,
                         ::testing::Values(RejectedName{{"a", "b", "a"},
                                                        "Already have an Object named: a_xform",
                                                        {"a_xform", "b_xform"}},
                                           RejectedName{{"a", "x/y"},
                                                        "Object has illegal name: x/y_xform",
                                                        {"a_xform"}}));

TEST_F(AlembicExporterTest, ShortPositionsInAFrameThrowAndWriteNothing) {
    const std::string file = path("short.abc");
    AlembicExporter exporter;
    // Mesh b uses particle 5, so a frame must hold at least six positions.
    ASSERT_TRUE(exporter.open(file, {"a", "b"}, frame(6, 0), {{0, 1}, {0, 5}}, {{0, 1}, {0, 5}}));
    // Three positions are too few for mesh b. The throw leaves both meshes without a new sample,
    // including mesh a, whose particles 0 and 1 would have fitted.
    EXPECT_THROW(exporter.writeFrame(frame(3, 1), 0.0), std::out_of_range);
    exporter.writeFrame(frame(6, 2), 0.0);
    exporter.close();
    const Archive read(file);
    for (std::size_t m = 0; m < 2; ++m) {
        const Property& positions = geom(meshOf(read, m), "P");
        // Two samples: the one from open plus the six-position frame; the short frame added none.
        EXPECT_EQ(positions.sampleCount, 2u);
        EXPECT_EQ(read.values<float>(positions, 1)[0], 0.0f);
    }
}

TEST_F(AlembicExporterTest, ManyFramesWidenTheHeaderFields) {
    const std::string file = path("long.abc");
    {
        AlembicExporter exporter;
        ASSERT_TRUE(exporter.open(file, {"cloth"}, frame(3, 0), {{0, 1, 2}}, {{0, 1, 2}}));
        // 299 frames plus the open give 300 samples.
        for (int k = 1; k < 300; ++k) {
            exporter.writeFrame(frame(3, k), 0.0);
        }
    }
    const Archive read(file);
    EXPECT_EQ(read.timeSamplings[1].maxSamples, 300u);
    const Object& mesh = meshOf(read, 0);
    for (const Property& p : mesh.property(".geom").children) {
        // Every .geom property must report size hint 1 and all 300 samples, and the last sample
        // still reads back correctly.
        EXPECT_EQ(p.sizeHint, 1) << p.name;
        EXPECT_EQ(p.sampleCount, 300u) << p.name;
    }
    EXPECT_EQ(read.values<float>(geom(mesh, "P"), 299), narrowed(frame(3, 299), {0, 1, 2}));
    EXPECT_EQ(read.values<std::int32_t>(geom(mesh, ".faceIndices"), 299), (Indices{0, 1, 2}));
}

TEST_F(AlembicExporterTest, MeshesWithEqualFaceListsShareTheirTopologyBlocks) {
    const std::string file = path("shared.abc");
    {
        AlembicExporter exporter;
        // Global faces {0,1,2} and {3,4,5} both renumber to local {0,1,2}, so the two meshes' face
        // indices are identical.
        ASSERT_TRUE(exporter.open(file, {"a", "b"}, frame(6, 0), {{0, 1, 2}, {3, 4, 5}},
                                  {{0, 1, 2}, {3, 4, 5}}));
    }
    const Archive read(file);
    // Equal topology data must be stored once and referenced by both meshes, while their differing
    // positions keep separate blocks.
    EXPECT_EQ(geom(meshOf(read, 0), ".faceIndices").slots,
              geom(meshOf(read, 1), ".faceIndices").slots);
    EXPECT_NE(geom(meshOf(read, 0), "P").slots, geom(meshOf(read, 1), "P").slots);
}

}  // namespace
}  // namespace Kavri
