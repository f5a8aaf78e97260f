/*
 * Tests SceneLoader::getSceneHeader, which reads a summary of a scene file from its path alone,
 * with no solver or world. The summary holds the version, name and physics preset name, plus a few
 * fields with defaults for each fabric and collider. The fixture writes the given text to
 * scene.json in a temporary directory and reads its header; expectFailure writes the text and
 * checks the exception kind and message. The cases pin the defaults, how loosely typed values are
 * converted, which wrong types throw and with what library message, how paths shrink to stems, and
 * how each collider shape is summarised with two decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "io/scene_loader.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

using Testing::Ends;
using Testing::expectEnd;

class SceneHeaderTest : public ::testing::Test {
protected:
    // Each call overwrites the same file, so one test can read many texts in turn.
    SceneHeader read(const std::string& text) {
        Testing::writeText(path(), text);
        return SceneLoader::getSceneHeader(path());
    }
    void expectFailure(const std::string& text, Ends ends, const std::string& message) {
        Testing::writeText(path(), text);
        expectEnd([&] { SceneLoader::getSceneHeader(path()); }, ends, message);
    }
    std::string path() const { return dir.file("scene.json"); }

    Testing::TempDir dir;
};

// ---------------------------------------------------------------- root

TEST_F(SceneHeaderTest, RootDefaults) {
    // A missing version reads as 1, a missing name as "Untitled Scene" and missing physics as
    // "default". "fabrics" must be present but may be empty.
    const SceneHeader h = read(R"({"type": "scene", "fabrics": []})");
    EXPECT_EQ(h.version, 1.0f);
    EXPECT_EQ(h.name, "Untitled Scene");
    EXPECT_EQ(h.physics_preset, "default");
    EXPECT_TRUE(h.fabrics.empty());
    EXPECT_TRUE(h.colliders.empty());
}

TEST_F(SceneHeaderTest, VersionNameAndPhysics) {
    // Physics becomes "custom" when it is an object or any non-string such as null or 7, is taken
    // verbatim when it is a string, and is "default" when absent. A version string is parsed as a
    // float that skips leading space and ignores trailing text, so " 2.5beta" gives 2.5 and
    // "0x1p-2" gives 0.25. A numeric version is converted directly, so 1e300 overflows float to
    // infinity instead of throwing.
    const struct {
        const char* members;
        float version;
        const char* name;
        const char* physics;
    } cases[] = {
        {R"("version": "2.0", "physics": {"substeps": 3})", 2.0f, "Untitled Scene", "custom"},
        {R"("version": 3, "name": "Flag")", 3.0f, "Flag", "default"},
        {R"("version": " 2.5beta", "physics": "presets/fast.json")", 2.5f, "Untitled Scene",
         "presets/fast.json"},
        {R"("version": "0x1p-2", "physics": null)", 0.25f, "Untitled Scene", "custom"},
        {R"("version": 18446744073709551615, "physics": 7)", 18446744073709551615.0f,
         "Untitled Scene", "custom"},
        {R"("version": 1e300)", std::numeric_limits<float>::infinity(), "Untitled Scene",
         "default"},
    };
    for (const auto& c : cases) {
        const SceneHeader h =
            read(std::string(R"({"type": "scene", "fabrics": null, )") + c.members + "}");
        EXPECT_EQ(h.version, c.version) << c.members;
        EXPECT_EQ(h.name, c.name) << c.members;
        EXPECT_EQ(h.physics_preset, c.physics) << c.members;
    }
}

TEST_F(SceneHeaderTest, RootFailures) {
    // The message for a root that is null, lacks the type, or whose type is not the exact string
    // "scene".
    const std::string notScene = "The given JSON is not a valid scene.";
    const struct {
        const char* text;
        Ends ends;
        std::string message;
    } cases[] = {
        {"null", Ends::InvalidArgument, notScene},
        {"{}", Ends::InvalidArgument, notScene},
        {R"({"type": "Scene", "fabrics": []})", Ends::InvalidArgument, notScene},
        {R"({"type": ["scene"], "fabrics": []})", Ends::InvalidArgument, notScene},
        {"[]", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with "
         "array"},
        {"\"scene\"", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with "
         "string"},
        {"true", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with "
         "boolean"},
        {R"({"type": "scene"})", Ends::Json,
         "[json.exception.out_of_range.403] key 'fabrics' not found"},
        {R"({"type": "scene", "fabrics": [], "version": "beta"})", Ends::InvalidArgument, "stof"},
        {R"({"type": "scene", "fabrics": [], "version": ""})", Ends::InvalidArgument, "stof"},
        {R"({"type": "scene", "fabrics": [], "version": "1e39"})", Ends::OutOfRange, "stof"},
        {R"({"type": "scene", "fabrics": [], "version": true})", Ends::Json,
         "[json.exception.type_error.302] type must be string, but is boolean"},
        {R"({"type": "scene", "fabrics": [], "version": null})", Ends::Json,
         "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"type": "scene", "fabrics": [], "name": 5})", Ends::Json,
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    // Roots that are arrays, strings or booleans fail inside the library at the first lookup by
    // key. A missing "fabrics" throws the library's out_of_range 403 for that key. Version strings
    // go through stof: "beta" and "" are invalid, and "1e39" is beyond float's range, each with
    // the bare function name as message. A boolean or null version, or a numeric name, fails the
    // library's string conversion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectFailure(c.text, c.ends, c.message);
    }
}

TEST_F(SceneHeaderTest, FileFailures) {
    // A missing file and a truncated one are both runtime errors. The first names the path; the
    // second wraps the library's parse error with the path. Column 32 is one past the 31
    // characters of the text, where input ends.
    expectEnd([&] { SceneLoader::getSceneHeader(dir.file("absent.json")); }, Ends::Runtime,
              "Could not open file: " + dir.file("absent.json"));
    expectFailure("{\"type\": \"scene\", \"fabrics\": []", Ends::Runtime,
                  "Invalid JSON in " + path() +
                      ": [json.exception.parse_error.101] parse error at line 1, column 32: "
                      "syntax error while parsing object - unexpected end of input; expected '}'");
}

// ---------------------------------------------------------------- fabrics

struct FabricCase {
    // The JSON object for the single fabric; the other members are the header fields expected from
    // it.
    const char* fabric;
    std::string name, type;
    int rows, cols;
    float spacing;
    std::string source, material, pinMode;
};

// Prints the fabric's JSON, so a failure shows which case it was.
void PrintTo(const FabricCase& c, std::ostream* os) {
    *os << c.fabric;
}

class SceneHeaderFabric : public SceneHeaderTest,
                          public ::testing::WithParamInterface<FabricCase> {};

TEST_P(SceneHeaderFabric, ReportsTheHeaderDefaults) {
    const FabricCase& c = GetParam();
    const SceneHeader h = read(std::string(R"({"type": "scene", "fabrics": [)") + c.fabric + "]}");
    ASSERT_EQ(h.fabrics.size(), 1u);
    const SceneHeader::FabricInfo& f = h.fabrics[0];
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_EQ(f.cols, c.cols);
    EXPECT_EQ(f.spacing, c.spacing);
    EXPECT_EQ(f.source, c.source);
    EXPECT_EQ(f.material, c.material);
    EXPECT_EQ(f.pin_mode, c.pinMode);
}

// An empty fabric gives name "cloth", type "grid", zero counts and spacing, "default_material" and
// pin mode "none". Grid counts take numbers loosely: 4.9 truncates to 4, and true gives 1 for cols
// and 1.0 for spacing. A type other than "grid" leaves rows, cols and spacing unread, so wrong
// types there pass. A mesh source is the path's stem, or "unknown" with no path. A string material
// becomes its stem; any non-string, null included, gives "custom_material". The pin mode is copied
// as written without validation, and pin compliance of a wrong type is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneHeaderFabric,
    ::testing::Values(FabricCase{"{}", "cloth", "grid", 0, 0, 0.0f, "", "default_material", "none"},
                      FabricCase{R"({"name": "Flag", "rows": 4.9, "cols": true, "spacing": true})",
                                 "Flag", "grid", 4, 1, 1.0f, "", "default_material", "none"},
                      FabricCase{R"({"rows": 12, "cols": 8, "spacing": 0.1})", "cloth", "grid", 12,
                                 8, 0.1f, "", "default_material", "none"},
                      FabricCase{R"({"type": "mesh", "rows": 5, "spacing": "x"})", "cloth", "mesh",
                                 0, 0, 0.0f, "unknown", "default_material", "none"},
                      FabricCase{R"({"type": "mesh", "path": "assets/flag.obj"})", "cloth", "mesh",
                                 0, 0, 0.0f, "flag", "default_material", "none"},
                      FabricCase{R"({"type": "cloth", "rows": "x", "path": 3})", "cloth", "cloth",
                                 0, 0, 0.0f, "", "default_material", "none"},
                      FabricCase{R"({"material": "data/configs/materials/silk.json"})", "cloth",
                                 "grid", 0, 0, 0.0f, "", "silk", "none"},
                      FabricCase{R"({"material": {"compliance": {}}})", "cloth", "grid", 0, 0, 0.0f,
                                 "", "custom_material", "none"},
                      FabricCase{R"({"material": null})", "cloth", "grid", 0, 0, 0.0f, "",
                                 "custom_material", "none"},
                      FabricCase{R"({"material": 3})", "cloth", "grid", 0, 0, 0.0f, "",
                                 "custom_material", "none"},
                      FabricCase{R"({"pins": {"mode": "sideways"}})", "cloth", "grid", 0, 0, 0.0f,
                                 "", "default_material", "sideways"},
                      FabricCase{R"({"pins": {"mode": "TOP_CORNERS", "compliance": "x"}})", "cloth",
                                 "grid", 0, 0, 0.0f, "", "default_material", "TOP_CORNERS"},
                      FabricCase{R"({"pins": {}})", "cloth", "grid", 0, 0, 0.0f, "",
                                 "default_material", "none"}));

TEST_F(SceneHeaderTest, FabricPlacement) {
    // The first fabric's extra fifth rotation element is ignored. A two-element or non-array
    // translation falls back to zero. A fabric without a rotation gets the identity.
    const SceneHeader h = read(R"({"type": "scene", "fabrics": [
        {"translation": [1, -2, 3.5], "rotation": [0.1, 0.2, 0.3, 0.9, 7]},
        {"translation": [1, 2]},
        {"translation": "up", "rotation": [0, 0, 0, 1]}]})");
    ASSERT_EQ(h.fabrics.size(), 3u);
    EXPECT_EQ(h.fabrics[0].translation, Vector3d(1, -2, 3.5));
    // coeffs() lists x, y, z, w, matching the order in the file.
    EXPECT_EQ(h.fabrics[0].rotation.coeffs(), Eigen::Vector4d(0.1, 0.2, 0.3, 0.9));
    EXPECT_EQ(h.fabrics[1].translation, Vector3d::Zero());
    EXPECT_EQ(h.fabrics[1].rotation.coeffs(), Eigen::Vector4d(0, 0, 0, 1));
    EXPECT_EQ(h.fabrics[2].translation, Vector3d::Zero());
}

TEST_F(SceneHeaderTest, FabricFailures) {
    // The common prefix of the library's number-conversion errors; each case adds the type it
    // actually found.
    const std::string notNumber = "[json.exception.type_error.302] type must be number, but is ";
    const struct {
        const char* fabrics;
        std::string message;
    } cases[] = {
        {"[5]", "[json.exception.type_error.306] cannot use value() with number"},
        {"\"flag\"", "[json.exception.type_error.306] cannot use value() with string"},
        {R"([{"name": null}])", "[json.exception.type_error.302] type must be string, but is null"},
        {R"([{"rows": "4"}])", notNumber + "string"},
        {R"([{"spacing": null}])", notNumber + "null"},
        {R"([{"type": "mesh", "path": 5}])",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"([{"pins": []}])", "[json.exception.type_error.306] cannot use value() with array"},
        {R"([{"pins": null}])", "[json.exception.type_error.306] cannot use value() with null"},
        {R"([{"pins": {"mode": 1}}])",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"([{"translation": [1, "2", 3]}])", notNumber + "string"},
        {R"([{"rotation": [0, 0, 0]}])", notNumber + "null"},
        {R"([{"rotation": null}])", notNumber + "null"},
        {R"([{"rotation": [0, 0, true, 1]}])", notNumber + "boolean"},
        {R"([{"rotation": "identity"}])",
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
         "string"},
        {R"([{"rotation": {"w": 1}}])",
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
         "object"},
    };
    // Fabric entries must be objects: a list of numbers, or a bare string in place of the list,
    // fails at value(). Unlike material, a null pins fails. Unlike translation, rotation is
    // indexed without a size or type check: a three-element array fails when its missing fourth
    // element converts from null, and a string or object fails at numeric indexing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fabrics);
        expectFailure(std::string(R"({"type": "scene", "fabrics": )") + c.fabrics + "}", Ends::Json,
                      c.message);
    }
}

// Each pair is a count key with an integer text outside int's range, taken from the shared list.
// The header must refuse it with the message built by outsideIntMessage.
class HeaderCountOutsideInt
    : public ::testing::TestWithParam<std::tuple<const char*, std::string>> {};

TEST_P(HeaderCountOutsideInt, IsRefusedByKeyAndValue) {
    const auto& [key, integer] = GetParam();
    Testing::TempDir dir;
    const std::string path = dir.file("scene.json");
    // The first fabric's counts are valid, so the failure must come from the second fabric. Its
    // type defaults to grid, so its counts are read.
    Testing::writeText(path, std::string(R"({"type": "scene", "fabrics": [{"rows": 2, "cols": 2},
                                         {")") +
                                 key + "\": " + integer + "}]}");
    expectEnd([&] { SceneLoader::getSceneHeader(path); }, Ends::OutOfRange,
              Testing::outsideIntMessage(key, integer));
}

INSTANTIATE_TEST_SUITE_P(Integers, HeaderCountOutsideInt,
                         ::testing::Combine(::testing::Values("rows", "cols"),
                                            ::testing::ValuesIn(Testing::kIntegersOutsideInt)));

// Counts past int's range pass here because a fabric of type "cloth" never has its counts read;
// both stay zero.
TEST_F(SceneHeaderTest, CountsOfAFabricThatIsNoGridAreNotRead) {
    const SceneHeader h = read(R"({"type": "scene", "fabrics": [{"type": "cloth",
        "rows": 4294967336, "cols": 18446744073709551615}]})");
    ASSERT_EQ(h.fabrics.size(), 1u);
    EXPECT_EQ(h.fabrics[0].rows, 0);
    EXPECT_EQ(h.fabrics[0].cols, 0);
}

// An object in place of the fabrics list is walked in key order, which is byte order, so "C" comes
// before lowercase "a" and "b". A null colliders list gives no colliders.
TEST_F(SceneHeaderTest, ListsTakeObjectMembersInKeyOrderAndNullAsEmpty) {
    const SceneHeader h = read(R"({"type": "scene",
        "fabrics": {"b": {"name": "B"}, "a": {"name": "A"}, "C": {"name": "C"}},
        "colliders": null})");
    ASSERT_EQ(h.fabrics.size(), 3u);
    EXPECT_EQ(h.fabrics[0].name, "C");
    EXPECT_EQ(h.fabrics[1].name, "A");
    EXPECT_EQ(h.fabrics[2].name, "B");
    EXPECT_TRUE(h.colliders.empty());
}

// ---------------------------------------------------------------- stems

TEST_F(SceneHeaderTest, MaterialAndSourceAreStemsOfTheirPaths) {
    // Stems follow the same rules as std::filesystem::path::stem. The last extension of the final
    // component is dropped, a leading dot is kept (".hidden"), "." and ".." stay whole, and a
    // trailing slash gives "".
    const struct {
        const char* path;
        const char* stem;
    } cases[] = {
        {"data/configs/materials/silk.json", "silk"},
        {"assets/flag.obj", "flag"},
        {"cotton", "cotton"},
        {"a/b.tar.gz", "b.tar"},
        {".hidden", ".hidden"},
        {"dir/.hidden.json", ".hidden"},
        {"", ""},
        {"dir/", ""},
        {"a/..", ".."},
        {"a/.", "."},
        {"name.", "name"},
        {"/abs/x.y/z", "z"},
    };
    for (const auto& c : cases) {
        // Passing the path through json and dump() quotes and escapes it, so every case is a valid
        // JSON string.
        const json path = c.path;
        const SceneHeader h = read(R"({"type": "scene", "fabrics": [{"material": )" + path.dump() +
                                   R"(}, {"type": "mesh", "path": )" + path.dump() + "}]}");
        EXPECT_EQ(h.fabrics[0].material, c.stem) << c.path;
        EXPECT_EQ(h.fabrics[1].source, c.stem) << c.path;
    }
}

// ---------------------------------------------------------------- colliders

TEST_F(SceneHeaderTest, ColliderSummaries) {
    // Each vector prints as (x, y, z) and each radius with two decimals, with fields separated by
    // two spaces. Missing fields take defaults: a plane normal of (0, 1, 0), a capsule end of (0,
    // 4, 0), and zero otherwise. Extra vector elements are ignored, 0.333 prints as 0.33 and 1e-9
    // as 0.00. A mesh shows its path whole, not its stem. Unknown types, including "Sphere" with a
    // capital letter, keep their type text with an empty summary and unread fields. A missing name
    // or type reads "unknown".
    const struct {
        const char* collider;
        const char* name;
        const char* type;
        const char* summary;
    } cases[] = {
        {R"({"type": "sphere", "center": [1, 2.5, -3], "radius": 0.25, "name": "ball"})", "ball",
         "sphere", "center: (1.00, 2.50, -3.00)  radius: 0.25"},
        {R"({"type": "sphere"})", "unknown", "sphere", "center: (0.00, 0.00, 0.00)  radius: 0.00"},
        {R"({"type": "plane"})", "unknown", "plane",
         "origin: (0.00, 0.00, 0.00)  normal: (0.00, 1.00, 0.00)"},
        {R"({"type": "plane", "origin": [0.333, 2.5, 1e-9, 99], "normal": [0, 0, -1]})", "unknown",
         "plane", "origin: (0.33, 2.50, 0.00)  normal: (0.00, 0.00, -1.00)"},
        {R"({"type": "capsule"})", "unknown", "capsule",
         "start: (0.00, 0.00, 0.00)  end: (0.00, 4.00, 0.00)  radius: 0.00"},
        {R"({"type": "capsule", "start": [1, 1, 1], "end": [2, 2, 2], "radius": 0.5})", "unknown",
         "capsule", "start: (1.00, 1.00, 1.00)  end: (2.00, 2.00, 2.00)  radius: 0.50"},
        {R"({"type": "mesh", "path": "assets/rock.obj", "name": "rock"})", "rock", "mesh",
         "path: assets/rock.obj"},
        {R"({"type": "mesh"})", "unknown", "mesh", "path: "},
        {R"({"type": "box", "center": "bad", "radius": "bad"})", "unknown", "box", ""},
        {R"({"type": "Sphere"})", "unknown", "Sphere", ""},
        {"{}", "unknown", "unknown", ""},
    };
    for (const auto& c : cases) {
        const SceneHeader h = read(
            std::string(R"({"type": "scene", "fabrics": [], "colliders": [)") + c.collider + "]}");
        ASSERT_EQ(h.colliders.size(), 1u) << c.collider;
        EXPECT_EQ(h.colliders[0].name, c.name) << c.collider;
        EXPECT_EQ(h.colliders[0].type, c.type) << c.collider;
        EXPECT_EQ(h.colliders[0].summary, c.summary) << c.collider;
    }
}

TEST_F(SceneHeaderTest, ColliderFailures) {
    const std::string notNumber = "[json.exception.type_error.302] type must be number, but is ";
    const struct {
        const char* collider;
        std::string message;
    } cases[] = {
        {"5", "[json.exception.type_error.306] cannot use value() with number"},
        {R"({"type": "sphere", "center": [1, 2]})", notNumber + "null"},
        {R"({"type": "sphere", "center": null})", notNumber + "null"},
        {R"({"type": "plane", "normal": "up"})",
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
         "string"},
        // The radius is read before the centre's elements.
        {R"({"type": "sphere", "center": [1], "radius": "big"})", notNumber + "string"},
        {R"({"type": "capsule", "end": [0, "4", 0]})", notNumber + "string"},
        {R"({"type": "mesh", "path": null})",
         "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"name": 1})", "[json.exception.type_error.302] type must be string, but is number"},
    };
    // A collider vector that is too short or null fails here, whereas a short fabric translation
    // falls back to zero. A collider that is not an object fails at value().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collider);
        expectFailure(
            std::string(R"({"type": "scene", "fabrics": [], "colliders": [)") + c.collider + "]}",
            Ends::Json, c.message);
    }
}

TEST(SceneHeader, SummarisesEveryEntryOfAFullScene) {
    // This is the same file the exporter tests load. Flag's non-string material reads as
    // "custom_material", and Sheet's material path reduces to "silk". The mesh collider's path is
    // shown whole.
    const SceneHeader h =
        SceneLoader::getSceneHeader(std::string(KAVRI_TEST_DATA_DIR) + "/scene_full.json");
    EXPECT_EQ(h.version, 2.0f);
    EXPECT_EQ(h.name, "Showcase");
    EXPECT_EQ(h.physics_preset, "custom");
    ASSERT_EQ(h.fabrics.size(), 2u);
    const SceneHeader::FabricInfo& flag = h.fabrics[0];
    EXPECT_EQ(flag.name, "Flag");
    EXPECT_EQ(flag.type, "grid");
    EXPECT_EQ(flag.rows, 4);
    EXPECT_EQ(flag.cols, 3);
    EXPECT_EQ(flag.spacing, 0.25f);
    EXPECT_EQ(flag.translation, Vector3d(0, 2, 0));
    EXPECT_EQ(flag.source, "");
    EXPECT_EQ(flag.material, "custom_material");
    EXPECT_EQ(flag.pin_mode, "top_corners");
    const SceneHeader::FabricInfo& sheet = h.fabrics[1];
    EXPECT_EQ(sheet.name, "Sheet");
    EXPECT_EQ(sheet.type, "mesh");
    EXPECT_EQ(sheet.rows, 0);
    EXPECT_EQ(sheet.source, "scene_quad");
    EXPECT_EQ(sheet.material, "silk");
    EXPECT_EQ(sheet.pin_mode, "by_height");
    ASSERT_EQ(h.colliders.size(), 4u);
    // One row per collider in file order, holding its name, type and summary.
    const char* expected[][3] = {
        {"floor", "plane", "origin: (0.00, 0.00, 0.00)  normal: (0.00, 1.00, 0.00)"},
        {"ball", "sphere", "center: (0.00, 1.00, 0.00)  radius: 0.50"},
        {"pole", "capsule", "start: (0.00, 0.00, 1.00)  end: (0.00, 2.00, 1.00)  radius: 0.25"},
        {"board", "mesh", "path: tests/data/scene_quad.obj"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(h.colliders[i].name, expected[i][0]);
        EXPECT_EQ(h.colliders[i].type, expected[i][1]);
        EXPECT_EQ(h.colliders[i].summary, expected[i][2]);
    }
}

}  // namespace
}  // namespace Kavri
