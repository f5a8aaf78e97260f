/*
 * Checks ConfigLoader's conversion between JSON and the cloth material, solver and world settings:
 * the three-number vector rule, the material and physics readers on parsed JSON and on files, and
 * the two preset writers. Table-driven tests pair JSON text with how the call must end (checked
 * through expectEnd), the message it carries and every value afterwards. Targets start from values
 * that no reader default has, so the rows show that settings are applied in reading order and that
 * a failure keeps what was already set and stops there. Writer tests fix the exact output text and
 * exact round trips. They also check that bad names and non-finite values are refused while an
 * existing file stays as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>

#include "engine/solver.h"
#include "engine/world.h"
#include "io/config_loader.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

using Testing::Ends;
using Testing::expectEnd;

// The library's message for a value that should be a number; rows append ", but is" and the JSON
// type that was found.
constexpr const char* kTypeErrorNotNumber = "[json.exception.type_error.302] type must be number";

// ---------------------------------------------------------------- vector rule

TEST(ConfigLoaderVector, ExactlyThreeNumbersGiveTheVectorAnythingElseZero) {
    // Each case pairs the JSON text with the vector jsonToVector must give; the text is kept so a
    // failure names its input.
    const struct {
        const char* text;
        Vector3d expected;
    } cases[] = {
        {"[1, 2.5, -3]", {1, 2.5, -3}},
        {"[18446744073709551615, -9223372036854775808, 1e308]",
         {18446744073709551615.0, -9223372036854775808.0, 1e308}},
        {"[]", Vector3d::Zero()},
        {"[1, 2]", Vector3d::Zero()},
        {"[1, 2, 3, 4]", Vector3d::Zero()},
        {"[[1, 2, 3]]", Vector3d::Zero()},
        {"\"1 2 3\"", Vector3d::Zero()},
        {"null", Vector3d::Zero()},
        {"7", Vector3d::Zero()},
        {"{\"x\": 1, \"y\": 2, \"z\": 3}", Vector3d::Zero()},
    };
    // The big integers are the largest unsigned and smallest signed 64-bit values, which come back
    // as their nearest doubles. Every shape but a flat array of exactly three gives zero,
    // including a one-element array holding three numbers and an object with x, y and z.
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigLoader::jsonToVector(json::parse(c.text)), c.expected) << c.text;
    }
}

// A three-element array is converted element by element, so one non-number anywhere in it, even a
// nested array, throws type_error 302 rather than giving zero.
TEST(ConfigLoaderVector, ANonNumberElementIsTypeError302) {
    for (const char* text : {"[1, true, 3]", "[1, null, 3]", "[\"1\", 2, 3]", "[1, 2, [3]]"}) {
        // ADD_FAILURE marks the case only when nothing was thrown; an exception of another type
        // escapes and fails the whole test.
        try {
            ConfigLoader::jsonToVector(json::parse(text));
            ADD_FAILURE() << text;
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 302) << text;
        }
    }
}

// Whole components are still stored as doubles, so the compact dump writes 1.0 and -2.0, not 1 and
// -2.
TEST(ConfigLoaderVector, VectorToJsonWritesThreeDoubles) {
    const json j = ConfigLoader::vectorToJson(Vector3d(1, 0.5, -2));
    EXPECT_EQ(j.dump(), "[1.0,0.5,-2.0]");
}

// ---------------------------------------------------------------- material reader

struct MaterialCase {
    // A row: the preset text, how loadMaterialFromJson must end, the message it must carry (empty
    // for a normal end), and all four fields afterwards.
    const char* text;
    Ends ends;
    std::string message;
    // In field order density, structural, shear, bending, matching the aggregate initialisers used
    // in the rows.
    ClothMaterial after;
};

// GoogleTest prints a parameter through this overload, so a failing row shows its JSON instead of
// raw bytes.
void PrintTo(const MaterialCase& c, std::ostream* os) {
    *os << c.text;
}

// Starts from values no reader default has, so every untouched field shows.
const ClothMaterial kBefore{9, 8, 7, 6};

class MaterialReader : public ::testing::TestWithParam<MaterialCase> {};

// The material starts at kBefore and all four fields are compared even after a throw, which is how
// a row proves which fields a failed read had already set.
TEST_P(MaterialReader, AppliesInOrderAndStopsAtTheFirstFailure) {
    const MaterialCase& c = GetParam();
    ClothMaterial material = kBefore;
    expectEnd([&] { ConfigLoader::loadMaterialFromJson(json::parse(c.text), material); }, c.ends,
              c.message);
    EXPECT_EQ(material.density, c.after.density) << c.text;
    EXPECT_EQ(material.structuralCompliance, c.after.structuralCompliance) << c.text;
    EXPECT_EQ(material.shearCompliance, c.after.shearCompliance) << c.text;
    EXPECT_EQ(material.bendingCompliance, c.after.bendingCompliance) << c.text;
}

const std::string kNotMaterial = "The given JSON is not a material preset.";

// The rows fix the reading order: a wrong or non-string type is refused before anything is set,
// compliance must exist before density is applied, then density, structural, shear and bending are
// applied in turn. With "compliance": 5 the read ends with density 0.3 set and the compliances
// untouched; with "shear": null it ends with structural 1 set and shear and bending still 7 and 6.
// Missing keys take 0.1, 1e-6, 1e-6 and 1e-4, and version, name and extra keys of any type are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialReader,
    ::testing::Values(
        MaterialCase{R"({"compliance": {}})", Ends::Normally, "", {0.1, 1e-6, 1e-6, 1e-4}},
        MaterialCase{R"({"type": "material", "version": 9, "name": 3, "extra": null,
                        "density": 2, "compliance": {"structural": 1e-3, "shear": 0,
                        "bending": 18446744073709551615}})",
                     Ends::Normally,
                     "",
                     {2, 1e-3, 0, 18446744073709551615.0}},
        MaterialCase{R"({"type": "physics", "compliance": {}})", Ends::InvalidArgument,
                     kNotMaterial, kBefore},
        MaterialCase{R"({"type": null, "compliance": {}})", Ends::InvalidArgument, kNotMaterial,
                     kBefore},
        MaterialCase{R"({"type": ["material"], "compliance": {}})", Ends::InvalidArgument,
                     kNotMaterial, kBefore},
        MaterialCase{R"({"density": 0.2, "name": "x"})", Ends::Json,
                     "[json.exception.out_of_range.403] key 'compliance' not found", kBefore},
        MaterialCase{"[]", Ends::Json, "[json.exception.type_error.304] cannot use at() with array",
                     kBefore},
        MaterialCase{"null", Ends::Json,
                     "[json.exception.type_error.304] cannot use at() with null", kBefore},
        MaterialCase{R"({"density": true, "compliance": {}})", Ends::Json,
                     std::string(kTypeErrorNotNumber) + ", but is boolean", kBefore},
        MaterialCase{R"({"density": 0.3, "compliance": 5})",
                     Ends::Json,
                     "[json.exception.type_error.306] cannot use value() with number",
                     {0.3, 8, 7, 6}},
        MaterialCase{R"({"compliance": {"structural": 1, "shear": null}})",
                     Ends::Json,
                     std::string(kTypeErrorNotNumber) + ", but is null",
                     {0.1, 1, 7, 6}},
        MaterialCase{R"({"compliance": {"bending": "soft"}})",
                     Ends::Json,
                     std::string(kTypeErrorNotNumber) + ", but is string",
                     {0.1, 1e-6, 1e-6, 6}}));

// ---------------------------------------------------------------- physics reader

struct Settings {
    // The six values a physics preset carries: the two counts live in Solver, the rest in World.
    int substeps;
    int iterations;
    Vector3d gravity;
    double thickness;
    Vector3d wind;
    double airDensity;
};

// Every value differs from the defaults the reader fills in (10 substeps, 2 iterations, thickness
// 0.02), so each row shows which settings a read touched.
const Settings kSettingsBefore{3, 4, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7};

struct PhysicsCase {
    const char* text;
    Ends ends;
    std::string message;
    Settings after;
};

// Same reason as the material overload: a failing row prints its JSON text.
void PrintTo(const PhysicsCase& c, std::ostream* os) {
    *os << c.text;
}

// The counts go through the Solver setters; the world values are plain fields.
void setSettingsBefore(Solver& solver, World& world) {
    solver.setSubsteps(kSettingsBefore.substeps);
    solver.setIterations(kSettingsBefore.iterations);
    world.gravity = kSettingsBefore.gravity;
    world.thickness = kSettingsBefore.thickness;
    world.wind = kSettingsBefore.wind;
    world.airDensity = kSettingsBefore.airDensity;
}

void expectSettings(const Solver& solver, const World& world, const Settings& expected) {
    EXPECT_EQ(solver.substeps, expected.substeps);
    EXPECT_EQ(solver.iterations, expected.iterations);
    EXPECT_EQ(world.gravity, expected.gravity);
    EXPECT_EQ(world.thickness, expected.thickness);
    EXPECT_EQ(world.wind, expected.wind);
    EXPECT_EQ(world.airDensity, expected.airDensity);
}

class PhysicsReader : public ::testing::TestWithParam<PhysicsCase> {};

// Solver and World are default-constructed and then overwritten with kSettingsBefore, so their own
// defaults never show in a row.
TEST_P(PhysicsReader, AppliesInOrderAndStopsAtTheFirstFailure) {
    const PhysicsCase& c = GetParam();
    Solver solver;
    World world;
    setSettingsBefore(solver, world);
    expectEnd([&] { ConfigLoader::loadPhysicsFromJson(json::parse(c.text), solver, world); },
              c.ends, c.message);
    expectSettings(solver, world, c.after);
}

const std::string kNotPhysics = "The given JSON is not a physics preset.";
// What jsonToVector gives for a malformed vector; the reader assigns it rather than keeping the
// old value.
const Vector3d kZero = Vector3d::Zero();

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsReader,
    ::testing::Values(
        PhysicsCase{"{}", Ends::Normally, "", {10, 2, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"type": "physics", "substeps": 20, "iterations": 5,
                       "gravity": [0, -1, 0], "collision": {"thickness": 0.01},
                       "environment": {"wind": [1, 0, 0], "air_density": 1}})",
                    Ends::Normally,
                    "",
                    {20, 5, {0, -1, 0}, 0.01, {1, 0, 0}, 1.0}},
        PhysicsCase{R"({"type": "material"})", Ends::InvalidArgument, kNotPhysics, kSettingsBefore},
        PhysicsCase{"[]", Ends::Json,
                    "[json.exception.type_error.306] cannot use value() with array",
                    kSettingsBefore},
        PhysicsCase{"\"fast\"", Ends::Json,
                    "[json.exception.type_error.306] cannot use value() with string",
                    kSettingsBefore},
        PhysicsCase{R"({"substeps": 7.9, "iterations": true})",
                    Ends::Normally,
                    "",
                    {7, 1, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"substeps": -7.9, "iterations": false})",
                    Ends::Normally,
                    "",
                    {-7, 0, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"substeps": -2147483648, "iterations": 2147483647})",
                    Ends::Normally,
                    "",
                    {-2147483647 - 1, 2147483647, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"substeps": "7"})", Ends::Json,
                    std::string(kTypeErrorNotNumber) + ", but is string", kSettingsBefore},
        // A type error stops at its own setting; a count outside the int range (below)
        // refuses the preset before either is set.
        PhysicsCase{R"({"substeps": 5, "iterations": null})",
                    Ends::Json,
                    std::string(kTypeErrorNotNumber) + ", but is null",
                    {5, 4, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        // A float that no int holds is refused instead of converted with undefined behaviour.
        PhysicsCase{R"({"substeps": 1e300})", Ends::OutOfRange,
                    "\"substeps\" is outside the integer range: 1e+300", kSettingsBefore},
        PhysicsCase{R"({"iterations": -2147483649.0})", Ends::OutOfRange,
                    "\"iterations\" is outside the integer range: -2147483649.0", kSettingsBefore},
        PhysicsCase{R"({"iterations": -2147483648.9})",
                    Ends::Normally,
                    "",
                    {10, -2147483647 - 1, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{
            R"({"gravity": [1, 2]})", Ends::Normally, "", {10, 2, kZero, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{
            R"({"gravity": "down"})", Ends::Normally, "", {10, 2, kZero, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"gravity": [0, true, 0]})",
                    Ends::Json,
                    std::string(kTypeErrorNotNumber) + ", but is boolean",
                    {10, 2, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{
            R"({"collision": {}})", Ends::Normally, "", {10, 2, {1, 2, 3}, 0.02, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"collision": null})",
                    Ends::Json,
                    "[json.exception.type_error.306] cannot use value() with null",
                    {10, 2, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{
            R"({"environment": 3})", Ends::Normally, "", {10, 2, {1, 2, 3}, 0.5, {4, 5, 6}, 0.7}},
        PhysicsCase{R"({"environment": {"wind": [1, 1]}})",
                    Ends::Normally,
                    "",
                    {10, 2, {1, 2, 3}, 0.5, kZero, 0.7}},
        PhysicsCase{R"({"environment": {"wind": [1, 1, 1], "air_density": "thin"}})",
                    Ends::Json,
                    std::string(kTypeErrorNotNumber) + ", but is string",
                    {10, 2, {1, 2, 3}, 0.5, {1, 1, 1}, 0.7}}));

// A count no int holds refuses the preset, whichever of the two it is, before either is set.
class PhysicsCountOutsideInt
    : public ::testing::TestWithParam<std::tuple<const char*, std::string>> {};

// Each run puts one out-of-range count into an otherwise valid preset and loads it from a file, so
// the check is made on the full loadPhysics path.
TEST_P(PhysicsCountOutsideInt, IsRefusedByKeyAndValueAndChangesNothing) {
    const auto& [key, integer] = GetParam();
    json preset = json::parse(R"({"substeps": 20, "iterations": 5, "gravity": [0, -1, 0]})");
    // Parsing the text keeps the number in the JSON kind its spelling gives: signed, unsigned or
    // float.
    preset[key] = json::parse(integer);
    Testing::TempDir dir;
    const std::string path = dir.file("physics.json");
    Testing::writeText(path, preset.dump());
    Solver solver;
    World world;
    setSettingsBefore(solver, world);
    // The expected message comes from the shared helper, given the key and the number as written.
    expectEnd([&] { ConfigLoader::loadPhysics(path, solver, world); }, Ends::OutOfRange,
              Testing::outsideIntMessage(key, integer));
    // Even when iterations is the bad count, substeps 20 and gravity (0, -1, 0) are not applied:
    // the range check comes before every assignment.
    expectSettings(solver, world, kSettingsBefore);
}

// Combine runs every integer against both keys.
INSTANTIATE_TEST_SUITE_P(Integers, PhysicsCountOutsideInt,
                         ::testing::Combine(::testing::Values("substeps", "iterations"),
                                            ::testing::ValuesIn(Testing::kIntegersOutsideInt)));

// ---------------------------------------------------------------- file readers

TEST(ConfigLoaderFiles, MissingFileChangesNothing) {
    Testing::TempDir dir;
    const std::string path = dir.file("absent.json");
    ClothMaterial material = kBefore;
    Solver solver;
    World world;
    // A missing file ends as Runtime with a message naming the path, for both readers.
    expectEnd([&] { ConfigLoader::loadMaterial(path, material); }, Ends::Runtime,
              "Could not open file: " + path);
    expectEnd([&] { ConfigLoader::loadPhysics(path, solver, world); }, Ends::Runtime,
              "Could not open file: " + path);
    EXPECT_EQ(material.density, 9);
    // 15 is the default-constructed Solver's substeps, untouched because nothing was set before
    // the failed load.
    EXPECT_EQ(solver.substeps, 15);
}

TEST(ConfigLoaderFiles, InvalidJsonNamesThePathAndTheParserMessage) {
    Testing::TempDir dir;
    const std::string path = dir.file("bad.json");
    // Six texts the parser refuses: a comment, trailing text, an empty file, a trailing comma, a
    // byte that is not UTF-8, and the literal NaN.
    for (const std::string text :
         {"// note\n{\"compliance\": {}}", "{\"compliance\": {}} x", "", "{\"compliance\": {},}",
          "{\"name\": \"\xff\"}", "{\"compliance\": {\"bending\": NaN}}"}) {
        Testing::writeText(path, text);
        std::string parserMessage;
        // The parser's own message is taken by parsing the same text, so the expectation follows
        // the library's wording; the assert makes sure each text really fails to parse.
        try {
            [[maybe_unused]] const json parsed = json::parse(text);
        } catch (const json::parse_error& e) {
            parserMessage = e.what();
        }
        ASSERT_FALSE(parserMessage.empty()) << text;
        ClothMaterial material = kBefore;
        Solver solver;
        World world;
        // The loader wraps the parser message with the path, in the form "Invalid JSON in <path>:
        // <message>".
        expectEnd([&] { ConfigLoader::loadMaterial(path, material); }, Ends::Runtime,
                  "Invalid JSON in " + path + ": " + parserMessage);
        expectEnd([&] { ConfigLoader::loadPhysics(path, solver, world); }, Ends::Runtime,
                  "Invalid JSON in " + path + ": " + parserMessage);
        EXPECT_EQ(material.density, 9);
        EXPECT_EQ(solver.substeps, 15);
    }
}

TEST(ConfigLoaderFiles, ContentErrorsPassThroughUnchanged) {
    Testing::TempDir dir;
    const std::string path = dir.file("physics.json");
    Testing::writeText(path, R"({"type": "physics", "substeps": 3})");
    ClothMaterial material = kBefore;
    // The type check's InvalidArgument leaves loadMaterial as it is, not wrapped in a file-level
    // Runtime message.
    expectEnd([&] { ConfigLoader::loadMaterial(path, material); }, Ends::InvalidArgument,
              "The given JSON is not a material preset.");
    Solver solver;
    World world;
    // The same file loads as physics: substeps 3 is read and iterations takes the reader default
    // 2.
    ConfigLoader::loadPhysics(path, solver, world);
    EXPECT_EQ(solver.substeps, 3);
    EXPECT_EQ(solver.iterations, 2);
}

TEST(ConfigLoaderFiles, ShippedSilkPresetLoads) {
    ClothMaterial material = kBefore;
    // The path is relative, so this test needs a working directory that holds data/configs.
    ConfigLoader::loadMaterial("data/configs/materials/silk.json", material);
    EXPECT_GT(material.density, 0.0);
    EXPECT_LT(material.density, 0.1);             // lighter than the built-in default
    EXPECT_GT(material.bendingCompliance, 0.01);  // and softer to bend
}

// ---------------------------------------------------------------- writers

TEST(ConfigLoaderWriters, MaterialPresetExactText) {
    Testing::TempDir dir;
    const std::string path = dir.file("m.json");
    ConfigLoader::saveMaterial(path, ClothMaterial(0.25, 1e-6, 2.5e-5, 10), "Seide \xc3\xbc");
    // Four-space indentation with keys in the order written, not sorted; integral doubles keep
    // their decimal point, as 10.0 does.
    EXPECT_EQ(Testing::readText(path),
              "{\n"
              "    \"version\": \"2.0\",\n"
              "    \"type\": \"material\",\n"
              "    \"name\": \"Seide \xc3\xbc\",\n"
              "    \"density\": 0.25,\n"
              "    \"compliance\": {\n"
              "        \"structural\": 1e-06,\n"
              "        \"shear\": 2.5e-05,\n"
              "        \"bending\": 10.0\n"
              "    }\n"
              "}");
}

TEST(ConfigLoaderWriters, PhysicsPresetExactText) {
    Testing::TempDir dir;
    const std::string path = dir.file("p.json");
    Solver solver;
    World world;
    world.wind = Vector3d(1.5, 0, -2);
    // Only wind is changed, so the other values are the defaults: 15 substeps, 2 iterations,
    // gravity (0, -9.81, 0), thickness 0.02 and air density 0.1.
    ConfigLoader::savePhysics(path, solver, world, "Default");
    EXPECT_EQ(Testing::readText(path),
              "{\n"
              "    \"version\": \"2.0\",\n"
              "    \"type\": \"physics\",\n"
              "    \"name\": \"Default\",\n"
              "    \"substeps\": 15,\n"
              "    \"iterations\": 2,\n"
              "    \"gravity\": [\n"
              "        0.0,\n"
              "        -9.81,\n"
              "        0.0\n"
              "    ],\n"
              "    \"collision\": {\n"
              "        \"thickness\": 0.02\n"
              "    },\n"
              "    \"environment\": {\n"
              "        \"wind\": [\n"
              "            1.5,\n"
              "            0.0,\n"
              "            -2.0\n"
              "        ],\n"
              "        \"air_density\": 0.1\n"
              "    }\n"
              "}");
}

TEST(ConfigLoaderWriters, SaveThenLoadReproducesEveryValueExactly) {
    Testing::TempDir dir;
    // 0.1 + 0.2 is not 0.3 in binary, 1/3 has no short decimal, 5e-324 is the smallest subnormal
    // double and 1e308 is near the top of the range; exact equality after reloading means the
    // writer prints enough digits for each.
    const ClothMaterial original(0.1 + 0.2, 1.0 / 3.0, 5e-324, 1e308);
    ConfigLoader::saveMaterial(dir.file("m.json"), original, "m");
    ClothMaterial loaded = kBefore;
    ConfigLoader::loadMaterial(dir.file("m.json"), loaded);
    EXPECT_EQ(loaded.density, original.density);
    EXPECT_EQ(loaded.structuralCompliance, original.structuralCompliance);
    EXPECT_EQ(loaded.shearCompliance, original.shearCompliance);
    EXPECT_EQ(loaded.bendingCompliance, original.bendingCompliance);

    Solver solver;
    World world;
    // A negative substeps and the int maximum pass through the setters unchanged, as the
    // expectations after reloading rely on.
    solver.setSubsteps(-4);
    solver.setIterations(2147483647);
    world.gravity = Vector3d(0.1, -1.0 / 7.0, 2e-300);
    world.thickness = 0.012345678901234567;
    world.wind = Vector3d(-0.0, 3, 1e10);
    world.airDensity = 1.225;
    ConfigLoader::savePhysics(dir.file("p.json"), solver, world, "p");
    Solver solver2;
    World world2;
    ConfigLoader::loadPhysics(dir.file("p.json"), solver2, world2);
    EXPECT_EQ(solver2.substeps, -4);
    EXPECT_EQ(solver2.iterations, 2147483647);
    EXPECT_EQ(world2.gravity, world.gravity);
    EXPECT_EQ(world2.thickness, world.thickness);
    EXPECT_EQ(world2.wind, world.wind);
    EXPECT_EQ(world2.airDensity, world.airDensity);
}

// A missing folder makes the open fail, and both writers report it with the same message.
TEST(ConfigLoaderWriters, UnopenablePathIsReported) {
    Testing::TempDir dir;
    const std::string path = dir.file("no/such/folder/m.json");
    expectEnd([&] { ConfigLoader::saveMaterial(path, ClothMaterial(), "m"); }, Ends::Runtime,
              "Could not open file: " + path);
    Solver solver;
    World world;
    expectEnd([&] { ConfigLoader::savePhysics(path, solver, world, "p"); }, Ends::Runtime,
              "Could not open file: " + path);
}

// A name that is not UTF-8 fails while serialising, before the file is opened: an existing
// file keeps its content.
TEST(ConfigLoaderWriters, InvalidUtf8NameLeavesAnExistingFileIntact) {
    Testing::TempDir dir;
    const std::string path = dir.file("keep.json");
    Testing::writeText(path, "precious");
    Solver solver;
    World world;
    const std::string name = "bad \xff name";
    // Index 4 is the \xff byte, right after the four bytes of "bad ".
    const std::string message =
        "[json.exception.type_error.316] invalid UTF-8 byte at index 4: 0xFF";
    expectEnd([&] { ConfigLoader::saveMaterial(path, ClothMaterial(), name); }, Ends::Json,
              message);
    EXPECT_EQ(Testing::readText(path), "precious");
    // The physics writer serialises the name before opening the file too, so the file is still
    // unchanged.
    expectEnd([&] { ConfigLoader::savePhysics(path, solver, world, name); }, Ends::Json, message);
    EXPECT_EQ(Testing::readText(path), "precious");
}

TEST(ConfigLoaderWriters, AFailedWriteIsReported) {
    // /dev/full opens but every write to it fails for lack of space, so this reaches the write
    // check instead of the open check.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    Solver solver;
    World world;
    expectEnd([&] { ConfigLoader::saveMaterial("/dev/full", ClothMaterial(), "m"); }, Ends::Runtime,
              "Could not write file: /dev/full");
    expectEnd([&] { ConfigLoader::savePhysics("/dev/full", solver, world, "p"); }, Ends::Runtime,
              "Could not write file: /dev/full");
}

// JSON has no NaN or infinity (the library would write null, which the reader refuses): the
// writer names the field and leaves an existing file as it was.
TEST(ConfigLoaderWriters, ANonFiniteValueIsRefusedByNameBeforeTheFileIsTouched) {
    Testing::TempDir dir;
    const std::string path = dir.file("keep.json");
    Testing::writeText(path, "precious");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ClothMaterial material;
    material.shearCompliance = nan;
    // The message names the field by its path in the preset and prints the value as nan, inf or
    // -inf.
    expectEnd([&] { ConfigLoader::saveMaterial(path, material, "m"); }, Ends::InvalidArgument,
              "Cannot write \"compliance.shear\": nan is not a finite number");
    Solver solver;
    World world;
    world.thickness = inf;
    expectEnd([&] { ConfigLoader::savePhysics(path, solver, world, "p"); }, Ends::InvalidArgument,
              "Cannot write \"collision.thickness\": inf is not a finite number");
    // Thickness is made finite again so the wind check is reached; the component is named by its
    // index.
    world.thickness = 0.02;
    world.wind = Vector3d(0, -inf, 0);
    expectEnd([&] { ConfigLoader::savePhysics(path, solver, world, "p"); }, Ends::InvalidArgument,
              "Cannot write \"environment.wind[1]\": -inf is not a finite number");
    EXPECT_EQ(Testing::readText(path), "precious");
    // Exactly one entry, the kept file, so no temporary or new file was left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1);
}

// A directory opens as a stream that fails on its first read; it is refused by name instead.
TEST(ConfigLoaderReaders, ADirectoryCannotBeOpened) {
    Testing::TempDir dir;
    // dir.file("") is the temporary folder's own path, so both readers are handed a directory.
    const std::string path = dir.file("");
    ClothMaterial material;
    expectEnd([&] { ConfigLoader::loadMaterial(path, material); }, Ends::Runtime,
              "Could not open file: " + path);
    Solver solver;
    World world;
    expectEnd([&] { ConfigLoader::loadPhysics(path, solver, world); }, Ends::Runtime,
              "Could not open file: " + path);
}

}  // namespace
}  // namespace Kavri
