/*
 * Tests OBJExporter::exportOBJ, which writes one "v" line for each particle id in the cloth's
 * list, in list order, taking positions from the solver, and then one "f" line per triangle. Face
 * numbers are the 1-based position of each triangle corner's id within the cloth's list, not the
 * id itself. Further cases pin the number format, the replacement of an existing file, and the
 * exceptions thrown when the file cannot be opened or written, or when an id lies outside the
 * solver.
 */
#include "io/obj_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the ids and triangles in exactly as given, with no check against any solver, so tests can
// feed in ids that the exporter must map or reject.
Cloth makeCloth(const std::vector<int>& indices, const std::vector<Triangle>& triangles) {
    Cloth cloth("cloth", std::make_shared<ClothMaterial>());
    for (int i : indices) {
        cloth.addParticleId(i);
    }
    for (const Triangle& t : triangles) {
        cloth.addTriangle(t);
    }
    return cloth;
}

// Particle k sits at (k, 0.5, -0.25).
void addParticles(Solver& solver, int count) {
    for (int k = 0; k < count; ++k) {
        solver.addParticle(Particle(Vector3d(k, 0.5, -0.25)));
    }
}

// Holds the test name, how many particles the solver gets, the cloth's id list, its triangles and
// the exact expected file text.
struct FileCase {
    const char* name;
    int particles;
    std::vector<int> indices;
    std::vector<Triangle> triangles;
    std::string text;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class OBJExporterFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(OBJExporterFile, WritesVerticesThenFaces) {
    const FileCase& c = GetParam();
    Solver solver;
    addParticles(solver, c.particles);
    const std::string path = Testing::scratchFile("out.obj");
    OBJExporter::exportOBJ(path, makeCloth(c.indices, c.triangles), solver);
    EXPECT_EQ(readText(path), c.text);
}

// Worked numbering: ids 100, 101 and 102 sit at list positions 1, 2 and 3, so triangle (102, 100,
// 101) becomes "f 3 1 2". Ids absent from the list, such as 7 and -1, become 1. A repeated id
// takes its first position. A face is still written when no vertex is.
const FileCase fileCases[] = {
    {"FourParticlesTwoFaces",
     4,
     {0, 1, 2, 3},
     {{0, 1, 2}, {1, 3, 2}},
     "v 0 0.5 -0.25\nv 1 0.5 -0.25\nv 2 0.5 -0.25\nv 3 0.5 -0.25\nf 1 2 3\nf 2 4 3\n"},
    {"NumbersArePositionsInTheClothList",
     103,
     {100, 101, 102},
     {{102, 100, 101}},
     "v 100 0.5 -0.25\nv 101 0.5 -0.25\nv 102 0.5 -0.25\nf 3 1 2\n"},
    {"ForeignIndexIsOne",
     3,
     {0, 1, 2},
     {{2, 7, -1}},
     "v 0 0.5 -0.25\nv 1 0.5 -0.25\nv 2 0.5 -0.25\nf 3 1 1\n"},
    {"FirstMatchWins",
     2,
     {1, 0, 1},
     {{1, 0, 1}},
     "v 1 0.5 -0.25\nv 0 0.5 -0.25\nv 1 0.5 -0.25\nf 1 2 1\n"},
    {"NoTriangles", 2, {1}, {}, "v 1 0.5 -0.25\n"},
    {"EmptyParticleListNumbersEverythingOne", 0, {}, {{0, 1, 2}}, "f 1 1 1\n"},
    {"EmptyCloth", 0, {}, {}, ""},
};

// Uses each case's name as the generated test name, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, OBJExporterFile, ::testing::ValuesIn(fileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OBJExporter, CoordinatesUseSixSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.5, "0.5"},        {1.0, "1"},       {-0.25, "-0.25"},    {2.0 / 3.0, "0.666667"},
        {1.5e6, "1.5e+06"},  {1e-7, "1e-07"},  {0.1, "0.1"},        {123456.7, "123457"},
        {999999.5, "1e+06"}, {1e-4, "0.0001"}, {1.5e-5, "1.5e-05"}, {0.0, "0"},
        {-0.0, "-0"},        {1e300, "1e+300"}};
    for (const Case& c : cases) {
        Solver solver;
        solver.addParticle(Particle(Vector3d(c.value, 2.0, -3.5)));
        const std::string path = Testing::scratchFile("out.obj");
        OBJExporter::exportOBJ(path, makeCloth({0}, {}), solver);
        EXPECT_EQ(readText(path), std::string("v ") + c.text + " 2 -3.5\n") << c.text;
    }
}

TEST(OBJExporter, ReplacesAnExistingFile) {
    const std::string path = Testing::scratchFile("out.obj");
    // The old text is longer than the new output, so a file that was overwritten without being
    // truncated would keep a stale tail.
    std::ofstream(path) << "old content that is longer than the new one\n";
    Solver solver;
    addParticles(solver, 1);
    OBJExporter::exportOBJ(path, makeCloth({0}, {}), solver);
    EXPECT_EQ(readText(path), "v 0 0.5 -0.25\n");
    // An empty cloth must leave an empty file, not the previous vertex line.
    OBJExporter::exportOBJ(path, makeCloth({}, {}), solver);
    EXPECT_EQ(readText(path), "");
}

// Failures that the caller would otherwise mistake for a written file are reported.
TEST(OBJExporter, UnopenablePathThrows) {
    Solver solver;
    addParticles(solver, 1);
    // The directory is never created, so opening a file inside it fails. The last check shows the
    // exporter creates no directories along the way.
    const std::string dir = Testing::scratchFile("nowhere");
    const std::string path = dir + "/out.obj";
    try {
        OBJExporter::exportOBJ(path, makeCloth({0}, {}), solver);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open file: " + path);
    }
    EXPECT_FALSE(fs::exists(dir));
}

TEST(OBJExporter, FailedWriteThrows) {
    // Opening /dev/full succeeds but writes to it fail for lack of space, which separates the
    // write error from the open error. Systems without the device skip this test.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    Solver solver;
    addParticles(solver, 1);
    try {
        OBJExporter::exportOBJ("/dev/full", makeCloth({0}, {}), solver);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not write file: /dev/full");
    }
}

// The exporter never reads outside the solver's particles: a cloth that names a particle
// the solver doesn't have is refused before the file is touched.
TEST(OBJExporter, ParticleOutsideTheSolverThrowsBeforeWriting) {
    Solver solver;
    addParticles(solver, 2);
    // 2 is one past the last of the two particles, -1 is negative and 1000000 is far out of range;
    // each must throw std::out_of_range.
    for (int bad : {2, -1, 1000000}) {
        const std::string path = Testing::scratchFile("out.obj");
        // The sentinel text shows the check runs before the file is opened for writing, because
        // opening would truncate it.
        std::ofstream(path) << "keep\n";
        EXPECT_THROW(OBJExporter::exportOBJ(path, makeCloth({0, bad}, {}), solver),
                     std::out_of_range)
            << bad;
        EXPECT_EQ(readText(path), "keep\n") << bad;
    }
}

}  // namespace
}  // namespace Kavri
