/*
 * Checks that the archive writer's output matches, byte for byte, an archive the Alembic library
 * wrote, and probes the header and reference rules that this example does not reach. Each test
 * writes into its own temporary directory through the fixture. It builds objects from the top down
 * (archive, time sampling, transform, mesh), sets samples, closes innermost first, and then
 * compares raw bytes or what AlembicTest::Archive reads back. The exporter test reuses the
 * library's bytes and patches only the version text. The last two tests drive the OgawaWriter
 * directly to check when the file is marked complete and how empty payloads are referenced.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/alembic/archive_writer.h"
#include "io/alembic/poly_mesh_writer.h"
#include "io/alembic/xform_writer.h"
#include "io/alembic_exporter.h"
#include "tests/io/alembic_test_reader.h"
#include "tests/support/temp_dir.h"

namespace Kavri::Alembic {
namespace {

// The archive the Alembic 1.8.8 library writes for one mesh "cloth" (3 vertices, face list
// [0, 1, 2]) over two frames, version text "Alembic 1.8.8 (built Dec 12 2026 12:34:59)".
const char* const kExampleHex =
#include "tests/io/alembic_example.inc"

    const std::string kExampleVersion = "Alembic 1.8.8 (built Dec 12 2026 12:34:59)";
// Byte offset in the example archive where the 61-byte "_ai_AlembicVersion=" text begins; the
// exporter test overwrites the expected bytes from here with the exporter's own version text.
constexpr std::size_t kArchiveMetadataOffset = 929;

// Turns each pair of hex digits into one byte, high digit first; the i + 1 bound drops a trailing
// odd digit, and std::stoi throws std::invalid_argument on a pair that is not hex.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, so a
// later comparison fails instead of throwing.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AlembicFormat : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return tempDir.file(name); }

    Testing::TempDir tempDir;
};

const std::vector<Point3f> kFrame0 = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
// Frame 1 moves all three vertices of frame 0 down by 0.25 in y; the exporter test feeds the same
// values as doubles.
const std::vector<Point3f> kFrame1 = {{0, -0.25f, 0}, {1, -0.25f, 0}, {0, -0.25f, 1}};

TEST_F(AlembicFormat, WorkedExampleIsByteIdenticalToTheLibrarysFile) {
    const std::string file = path("example.abc");
    {
        ArchiveWriter archive(file, kExampleVersion);
        // The transform and mesh are given the returned index; after this one call the archive
        // holds two samplings, with the added one at index 1, as the flags test reads it.
        const std::uint32_t ts = archive.addTimeSampling({1.0 / 60.0, {0.0}});
        XformWriter xform(archive, archive.top(), "cloth_xform", ts);
        PolyMeshWriter mesh(archive, xform.object(), "cloth_mesh", ts);
        const std::vector<std::int32_t> indices = {0, 1, 2};
        const std::vector<std::int32_t> counts = {3};
        // Only the first sample carries the face list [0, 1, 2] with a single count of 3; the
        // second passes empty lists and changes only the positions.
        mesh.schema().set({kFrame0, indices, counts});
        mesh.schema().set({kFrame1, {}, {}});
        // Closing runs from the innermost object outward (mesh, transform, archive) inside a
        // block, so every writer is gone before the file is read.
        mesh.close();
        xform.close();
        archive.close();
    }
    const std::vector<std::uint8_t> expected = fromHex(kExampleHex);
    // Guards the included hex text itself: 2830 hex digits give 1415 bytes.
    ASSERT_EQ(expected.size(), 1415u);
    EXPECT_EQ(fileBytes(file), expected);
}

TEST_F(AlembicFormat, ExporterWritesTheWorkedExampleWithItsOwnBuildTime) {
    const std::string file = path("exported.abc");
    {
        AlembicExporter exporter;
        const std::vector<Vector3d> frame0 = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        const std::vector<Vector3d> frame1 = {{0, -0.25, 0}, {1, -0.25, 0}, {0, -0.25, 1}};
        // One mesh with triangle indices [0, 1, 2] over global vertices 0, 1 and 2; frame0 becomes
        // the first sample and frame1 the second.
        ASSERT_TRUE(exporter.open(file, {"cloth"}, frame0, {{0, 1, 2}}, {{0, 1, 2}}));
        exporter.writeFrame(frame1, 1.0 / 60.0);
        exporter.close();
    }
    std::vector<std::uint8_t> expected = fromHex(kExampleHex);
    // The exporter writes its default version text, not kExampleVersion, so the expected bytes are
    // patched with that text; 19 characters of key plus the library's 42 make 61.
    const std::string metadata = "_ai_AlembicVersion=" + ArchiveWriter::defaultVersionText();
    ASSERT_EQ(metadata.size(), 61u);  // same shape as the library's text, so offsets hold
    std::copy(metadata.begin(), metadata.end(), expected.begin() + kArchiveMetadataOffset);
    EXPECT_EQ(fileBytes(file), expected);
}

// Header words for the situations the worked example does not reach: a mesh without vertices
// and bounds that never change.
TEST_F(AlembicFormat, UnchangingAndEmptySamplesGetTheLibrarysHeaderFlags) {
    const std::string file = path("flags.abc");
    {
        ArchiveWriter archive(file, kExampleVersion);
        const std::uint32_t ts = archive.addTimeSampling({1.0 / 60.0, {0.0}});
        XformWriter xform(archive, archive.top(), "empty_xform", ts);
        PolyMeshWriter mesh(archive, xform.object(), "empty_mesh", ts);
        // Three identical samples with no points, indices or counts, so the header words must mark
        // values that never change and bounds that are empty.
        for (int k = 0; k < 3; ++k) {
            mesh.schema().set({{}, {}, {}});
        }
        mesh.close();
        xform.close();
        archive.close();
    }
    const AlembicTest::Archive read(file);
    // Walks from the top object to its first child (the transform), then to that child's first
    // child (the mesh), then to the mesh's .geom compound.
    const auto& geom = read.top.children.at(0).children.at(0).property(".geom");
    struct Expected {
        const char* name;
        std::uint32_t info;
    };
    // Both the self bounds and P must report 3 samples while storing a single slot, so the
    // repeated samples add no stored data.
    for (const Expected& e : {Expected{".selfBnds", 0x00106db1}, Expected{"P", 0x00203da2}}) {
        const AlembicTest::Property& p = geom.child(e.name);
        EXPECT_EQ(p.info, e.info) << e.name;
        EXPECT_EQ(p.sampleCount, 3u) << e.name;
        EXPECT_EQ(p.storedSlots(), 1u) << e.name;
    }
    EXPECT_EQ(read.timeSamplings[1].maxSamples, 1u);  // nothing ever changed
    // A mesh with no points gets the inverted box with minimum DBL_MAX and maximum -DBL_MAX, not a
    // box at the origin.
    const std::vector<double> emptyBox = read.values<double>(geom.child(".selfBnds"), 2);
    EXPECT_EQ(emptyBox,
              (std::vector<double>{DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}));
}

TEST_F(AlembicFormat, ArchiveWithoutMeshesHoldsOnlyTheTopObjectAndTimeSamplings) {
    const std::string file = path("empty.abc");
    {
        ArchiveWriter archive(file, kExampleVersion);
        archive.addTimeSampling({1.0 / 60.0, {0.0}});
        archive.close();
    }
    // An archive with no objects takes 285 bytes, against 1415 for the one-mesh example.
    EXPECT_EQ(fileBytes(file).size(), 285u);
    const AlembicTest::Archive read(file);
    EXPECT_TRUE(read.top.children.empty());
    EXPECT_TRUE(read.top.properties.empty());
    EXPECT_EQ(read.metadataTable.size(), 1u);  // only the implicit empty entry
    ASSERT_EQ(read.timeSamplings.size(), 2u);
    // No property was ever sampled, so the added sampling records a maximum of 0 samples.
    EXPECT_EQ(read.timeSamplings[1].maxSamples, 0u);
    const std::array<std::uint8_t, 16> emptySpooky = {0x19, 0x09, 0xf5, 0x6b, 0xfc, 0x06,
                                                      0x27, 0x23, 0xc7, 0x51, 0xe8, 0xb4,
                                                      0x65, 0xee, 0x72, 0x8b};
    // This is the same digest the hash tests expect from spookyDigest over no bytes: the top
    // object has no properties to hash.
    EXPECT_EQ(read.top.propertiesHash, emptySpooky);
    // With no children, the children digest stays all zero bytes instead of the spooky digest of
    // no input.
    EXPECT_EQ(read.top.childrenHash, (std::array<std::uint8_t, 16>{}));
}

TEST_F(AlembicFormat, FileIsMarkedCompleteOnlyWhenClosed) {
    const std::string file = path("frozen.abc");
    // The writer is left open on purpose, because the header is checked after a flush but before
    // close.
    ArchiveWriter archive(file, kExampleVersion);
    archive.addTimeSampling({1.0 / 60.0, {0.0}});
    archive.ogawa().writeData(std::vector<std::uint8_t>{1, 2, 3});
    archive.ogawa().flush();
    std::vector<std::uint8_t> before = fileBytes(file);
    ASSERT_GE(before.size(), 16u);
    // Before close, byte 5 is 0 and bytes 8 to 15, where the reader test later finds the root
    // reference, are all zero.
    EXPECT_EQ(before[5], 0x00);
    EXPECT_EQ(std::vector<std::uint8_t>(before.begin() + 8, before.begin() + 16),
              std::vector<std::uint8_t>(8, 0));
    archive.close();
    const std::vector<std::uint8_t> after = fileBytes(file);
    // Closing sets byte 5 to 0xff, which marks the archive complete.
    EXPECT_EQ(after[5], 0xff);
    EXPECT_EQ(after[6], 0x00);  // version 1, big-endian
    EXPECT_EQ(after[7], 0x01);
}

TEST_F(AlembicFormat, EmptyPayloadsAndGroupsAreReferencedWithoutBeingWritten) {
    const std::string file = path("refs.abc");
    OgawaWriter ogawa(file);
    // Empty data and an empty group come back as the fixed kEmptyData and kEmptyGroup references
    // and take no space, so the first real payload still lands at offset 16.
    EXPECT_EQ(ogawa.writeData({}), kEmptyData);
    EXPECT_EQ(ogawa.writeGroup({}), kEmptyGroup);
    const std::uint8_t payload[] = {7};
    EXPECT_EQ(ogawa.writeData(payload), 16u | kDataFlag);  // right after the header
    const Ref child = 16u | kDataFlag;
    // The data block at 16 takes 8 + 1 bytes for its one-byte payload, so the group that refers to
    // it starts at 16 + 8 + 1 = 25, with no data flag.
    EXPECT_EQ(ogawa.writeGroup({&child, 1}), 16u + 8 + 1);
    ogawa.close(0);
}

}  // namespace
}  // namespace Kavri::Alembic
