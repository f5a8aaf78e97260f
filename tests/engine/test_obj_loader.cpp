/*
 * Tests OBJLoader::load, which appends vertices and triangle indices to the vectors it is given
 * and returns whether it succeeded. Errors go to standard error as lines starting "OBJ Error: ",
 * and warnings go to standard output as "OBJ Warning: ". Fixed data files cover quad splitting,
 * ignored normals and texture coordinates, indices counted from zero for each load, and
 * single-precision coordinates. Two parameterized suites write malformed and hostile text to a
 * scratch file. They check that a refused load leaves the vectors as they were and names its
 * reason, and that an accepted load gives only indices inside the vertices it appended.
 * Non-regular files, and files over kMaxFileBytes, must be refused before they are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/obj_loader.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

std::string dataPath(const std::string& name) {
    return std::string(KAVRI_TEST_DATA_DIR) + "/" + name;
}

TEST(ObjLoader, QuadFaceIsSplitIntoTwoTriangles) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    // The quad's four corners must give six indices that use every vertex; which diagonal splits
    // it is not checked.
    ASSERT_TRUE(OBJLoader::load(dataPath("mesh_quad.obj"), vertices, indices));
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[2], Vector3d(1, 1, 0));
    ASSERT_EQ(indices.size(), 6u);
    std::vector<bool> used(4, false);
    for (int i : indices) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 4);
        used[i] = true;
    }
    EXPECT_EQ(used, std::vector<bool>(4, true));
}

TEST(ObjLoader, NormalsAndTextureCoordinatesAreIgnored) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    ASSERT_TRUE(OBJLoader::load(dataPath("mesh_triangle.obj"), vertices, indices));
    EXPECT_EQ(vertices.size(), 3u);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
}

TEST(ObjLoader, MissingFileAppendsNothingAndReportsOnStandardError) {
    // The vectors are filled in advance, so a failed load can be seen to append nothing.
    std::vector<Vector3d> vertices{Vector3d(7, 7, 7)};
    std::vector<int> indices{9};
    testing::internal::CaptureStderr();
    const bool ok = OBJLoader::load(dataPath("mesh_does_not_exist.obj"), vertices, indices);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(vertices.size(), 1u);
    EXPECT_EQ(indices, std::vector<int>{9});
    EXPECT_EQ(err.rfind("OBJ Error: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// The quad's vertices land at 3 to 6, yet its indices stay below 4: each load numbers from its own
// first vertex, not from the vector's size.
TEST(ObjLoader, SecondLoadAppendsWithIndicesFromZero) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    ASSERT_TRUE(OBJLoader::load(dataPath("mesh_triangle.obj"), vertices, indices));
    ASSERT_TRUE(OBJLoader::load(dataPath("mesh_quad.obj"), vertices, indices));
    ASSERT_EQ(vertices.size(), 7u);
    EXPECT_EQ(vertices[3], Vector3d(0, 0, 0));
    EXPECT_EQ(vertices[5], Vector3d(1, 1, 0));
    ASSERT_EQ(indices.size(), 9u);
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 3), (std::vector<int>{0, 1, 2}));
    for (std::size_t i = 3; i < indices.size(); ++i) {
        EXPECT_LT(indices[i], 4);
    }
}

TEST(ObjLoader, CoordinatesComeBackInSinglePrecision) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    ASSERT_TRUE(OBJLoader::load(dataPath("mesh_precise.obj"), vertices, indices));
    ASSERT_FALSE(vertices.empty());
    // Each coordinate equals the float value widened to double, and the EXPECT_NE below shows the
    // double digits are lost.
    EXPECT_EQ(vertices[0].x(), static_cast<double>(0.123456789012345f));
    EXPECT_EQ(vertices[0].y(), static_cast<double>(-2.718281828459045f));
    EXPECT_EQ(vertices[0].z(), static_cast<double>(3.14159265358979f));
    EXPECT_NE(vertices[0].x(), 0.123456789012345);
}

TEST(ObjLoader, WarningGoesToStandardOutput) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // stderr is captured only to discard it; the check is that the warning line starts stdout.
    OBJLoader::load(dataPath("mesh_bad_index.obj"), vertices, indices);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("OBJ Warning: ", 0), 0u) << out;
}

// Malformed input: the loader must neither crash nor hand out an index outside the vertices
// it appended. Cases the parser accepts but that would corrupt a mesh are refused.
struct MalformedCase {
    const char* name;
    std::string text;
    // Refused must fail with an error line, and Accepted must succeed. Either allows both, but the
    // index and finiteness checks below still apply.
    enum { Refused, Accepted, Either } expect;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class ObjLoaderMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ObjLoaderMalformed, NeverYieldsAnIndexOutsideTheVertices) {
    const MalformedCase& c = GetParam();
    const std::string path = Testing::scratchFile("mesh.obj");
    {
        std::ofstream file(path, std::ios::binary);
        file << c.text;
    }
    // A vertex placed in advance makes the appended count size - 1, and a failed load must leave
    // that one vertex alone.
    std::vector<Vector3d> vertices{Vector3d(5, 5, 5)};
    std::vector<int> indices;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = OBJLoader::load(path, vertices, indices);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    if (c.expect == MalformedCase::Refused) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.rfind("OBJ Error: ", 0), 0u) << err;
    } else if (c.expect == MalformedCase::Accepted) {
        EXPECT_TRUE(ok) << err;
    }
    if (!ok) {
        EXPECT_EQ(vertices.size(), 1u);
        EXPECT_TRUE(indices.empty());
    }
    // Indices refer to the appended vertices, so the bound is the appended count, not the vector's
    // total size.
    const int appended = static_cast<int>(vertices.size()) - 1;
    for (int i : indices) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, appended);
    }
    for (const Vector3d& v : vertices) {
        EXPECT_TRUE(v.allFinite());
    }
}

// A linear congruential generator with a fixed seed gives the same junk on every run; each byte is
// the top 8 bits of the state. The face lines between the junk blocks refer to vertices the junk
// may or may not have produced.
std::string binaryJunk() {
    std::string junk;
    unsigned state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        junk.push_back(static_cast<char>(state >> 24));
    }
    return junk + "\nf 1 2 3\nf -1 -2 -3\n" + junk;
}

// OBJ indices start at 1 and count back from the last vertex when negative. So 0 is refused, and
// -1 -2 -3 with one vertex reaches before the first. In relative_indices, -3 -2 -1 over three
// vertices means 1, 2, 3.
const MalformedCase kMalformed[] = {
    {"face_past_the_end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", MalformedCase::Refused},
    {"face_without_vertices", "f 1 2 3\n", MalformedCase::Refused},
    {"relative_index_before_first", "v 0 0 0\nf -1 -2 -3\n", MalformedCase::Refused},
    {"zero_index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", MalformedCase::Refused},
    {"huge_index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 99999999999 1 2\n", MalformedCase::Refused},
    {"quad_past_the_end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 9\n", MalformedCase::Either},
    {"pentagon_past_the_end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 8 9\n", MalformedCase::Either},
    {"overflowing_coordinate", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", MalformedCase::Refused},
    {"words_for_numbers", "v abc def ghi\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", MalformedCase::Either},
    {"short_faces", "v 0 0 0\nv 1 0 0\nf 1 2\nf\nf 1\n", MalformedCase::Either},
    {"relative_indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", MalformedCase::Accepted},
    {"empty", "", MalformedCase::Accepted},
    {"binary_junk", binaryJunk(), MalformedCase::Either},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjLoaderMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// Text the parser would take silently (a wrapped index, NaN read as 0), slowly (a face of
// thousands of corners) or by opening another file (a material library).
struct HostileCase {
    const char* name;
    std::string text;
    bool accepted;
    // A refused case must contain this text in its error; it is empty for accepted cases.
    const char* message;  // in the "OBJ Error: " line when refused
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

// Three vertices and no face, to be followed by each case's face line.
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// A fan of `corners` vertices on a circle and the one face that joins them.
std::string polygon(int corners) {
    std::string text;
    for (int i = 0; i < corners; ++i) {
        const double angle = 6.283185307179586 * i / corners;
        text += "v ";
        text += std::to_string(std::cos(angle));
        text += ' ';
        text += std::to_string(std::sin(angle));
        text += " 0\n";
    }
    text += "f";
    for (int i = 1; i <= corners; ++i) {
        text += ' ';
        text += std::to_string(i);
    }
    return text + "\n";
}

class ObjLoaderHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(ObjLoaderHostile, IsRefusedWithItsReasonOrReadWithoutOpeningAnythingElse) {
    const HostileCase& c = GetParam();
    const std::string path = Testing::scratchFile("mesh.obj");
    {
        std::ofstream file(path, std::ios::binary);
        file << c.text;
    }
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = OBJLoader::load(path, vertices, indices);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // An accepted case must print nothing on either stream and give whole triangles. A refused
    // case must append no vertex.
    if (c.accepted) {
        EXPECT_TRUE(ok) << err;
        EXPECT_EQ(out + err, "");
        EXPECT_EQ(indices.size() % 3, 0u);
        EXPECT_FALSE(indices.empty());
    } else {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(vertices.empty());
        EXPECT_EQ(err.rfind("OBJ Error: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// 4294967299 and 4294967297 are just past 2^32, so cutting them to 32 bits would wrap to a small,
// valid-looking index. Leading zeros still give 3. number_forms covers exponents, a leading plus,
// a trailing dot and extra values on a v line. The polygon cases sit at and one past
// kMaxPolygonVertices. The mtllib cases are accepted only if the loader does not open the named
// path.
const HostileCase kHostile[] = {
    {"index_beyond_32_bits", kTriangle + "f 1 2 4294967299\n", false,
     "face index 4294967299 on line 4"},
    {"texture_index_beyond_32_bits", kTriangle + "f 1/4294967297 2 3\n", false, "4294967297"},
    {"index_with_leading_zeros", kTriangle + "f 1 2 0000000000003\n", true, ""},
    {"nan_coordinate", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, "not a number: nan"},
    {"infinite_coordinate", "v 0 -inf 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, "not a number: -inf"},
    {"number_forms", "v -1.5e-3 +.5 7.\nv 1E2 0 0\nv 0 1 0 0.5 0.5 0.5\nf 1 2 3\n", true, ""},
    {"polygon_at_the_limit", polygon(static_cast<int>(OBJLoader::kMaxPolygonVertices)), true, ""},
    {"polygon_over_the_limit", polygon(static_cast<int>(OBJLoader::kMaxPolygonVertices) + 1), false,
     "more than 256 vertices"},
    {"polygon_of_twenty_thousand", polygon(20000), false, "more than 256 vertices"},
    // /dev/zero never ends: opening it would hang the load.
    {"material_library_device", "mtllib /dev/zero\n" + kTriangle + "usemtl red\nf 1 2 3\n", true,
     ""},
    {"material_library_directory", "mtllib .\n" + kTriangle + "f 1 2 3\n", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjLoaderHostile, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is read: anything else would block (a FIFO) or never end (a device).
TEST(ObjLoader, RefusesWhatIsNotARegularFile) {
    // The TempDir's own path is the directory case, and /dev/zero is the device case.
    const Testing::TempDir dir;
    for (const std::string& path : {std::string("/dev/zero"), dir.path()}) {
        std::vector<Vector3d> vertices;
        std::vector<int> indices;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(OBJLoader::load(path, vertices, indices)) << path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "OBJ Error: " + path +
                           " is not a regular file (a directory, device, FIFO or socket)\n");
    }
}

TEST(ObjLoader, RefusesAFileOverTheSizeLimitBeforeReadingIt) {
    // The inner scope closes the stream, leaving an empty file to resize.
    const std::string path = Testing::scratchFile("sparse.obj");
    { std::ofstream file(path, std::ios::binary); }
    // Sparse: as large as it claims without taking the disk.
    std::filesystem::resize_file(path, OBJLoader::kMaxFileBytes + 1);
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OBJLoader::load(path, vertices, indices));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OBJ Error: " + path + " is larger than 256 MiB\n");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace Kavri
