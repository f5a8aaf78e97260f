/*
 * Exercises SceneLoader::loadScene, which reads a JSON scene file and fills a Solver (substeps,
 * iterations, particles) and a World (physics values, cloths, colliders). Most tests write scene
 * text into a per-test temporary directory and load it into the fixture's solver and world.
 * Table-driven tests build a fresh Solver and World for each case, so every count starts from its
 * constructed value. The cases pin down defaults for missing or odd members, the order in which
 * physics, fabrics and colliders are applied, how much of a scene survives a failing entry, and
 * that an int-overflowing count refuses the scene before anything is applied; expectEnd checks
 * both the exception kind and its exact message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/capsule_collider.h"
#include "engine/cloth.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"
#include "io/config_loader.h"
#include "io/scene_loader.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

using Testing::Ends;
using Testing::expectEnd;

// The directory comes from a build-time macro; the expectations in BuildsEveryPartOfAFullScene and
// LoadingTwiceAddsEverythingAgain depend on this file's exact contents.
const std::string kFixture = std::string(KAVRI_TEST_DATA_DIR) + "/scene_full.json";
// Relative, so it resolves against the working directory; it is the preset a fabric with no
// material key needs, which FabricWithoutMaterialNeedsTheDefaultPresetInTheWorkingDirectory relies
// on.
const std::string kSilk = "data/configs/materials/silk.json";

// Exact equality is intended: the loader copies these numbers from JSON without arithmetic on
// them.
void expectMaterial(const ClothMaterial& m, double density, double structural, double shear,
                    double bending) {
    EXPECT_EQ(m.density, density);
    EXPECT_EQ(m.structuralCompliance, structural);
    EXPECT_EQ(m.shearCompliance, shear);
    EXPECT_EQ(m.bendingCompliance, bending);
}

// Reads the preset at test time, so expectations follow the file's current values instead of
// hard-coded copies.
ClothMaterial silk() {
    ClothMaterial m;
    ConfigLoader::loadMaterial(kSilk, m);
    return m;
}

// gtest builds a new fixture per test, so each test starts with an empty temporary directory, a
// fresh Solver and an empty World.
class SceneLoaderTest : public ::testing::Test {
protected:
    // Every call overwrites the same scene.json and loads into the shared solver and world, so
    // repeated calls in one test accumulate cloths, colliders and particles.
    void load(const std::string& text) {
        Testing::writeText(path(), text);
        SceneLoader::loadScene(path(), solver, world);
    }
    // Same file handling as load, but the loader must end with the given exception kind and
    // message.
    void expectFailure(const std::string& text, Ends ends, const std::string& message) {
        Testing::writeText(path(), text);
        expectEnd([&] { SceneLoader::loadScene(path(), solver, world); }, ends, message);
    }
    // Loads a scene holding only the given fabrics.
    void loadFabrics(const std::string& fabrics) {
        load(R"({"type": "scene", "fabrics": [)" + fabrics + "]}");
    }
    // One fixed name inside the temporary directory, so expected failure messages can be built by
    // concatenating path().
    std::string path() const { return dir.file("scene.json"); }

    Testing::TempDir dir;
    Solver solver;
    World world;
};

// ---------------------------------------------------------------- whole scenes

TEST_F(SceneLoaderTest, BuildsEveryPartOfAFullScene) {
    SceneLoader::loadScene(kFixture, solver, world);
    EXPECT_EQ(solver.substeps, 8);
    EXPECT_EQ(solver.iterations, 3);
    EXPECT_EQ(world.gravity, Vector3d(0, -9.81, 0));
    EXPECT_EQ(world.thickness, 0.01);
    EXPECT_EQ(world.wind, Vector3d(1, 0, 0.5));
    EXPECT_EQ(world.airDensity, 0.2);

    ASSERT_EQ(world.cloths.size(), 2u);
    const Cloth& flag = *world.cloths[0];
    EXPECT_EQ(flag.name, "Flag");
    EXPECT_EQ(flag.topology, ClothTopology::GRID);
    EXPECT_EQ(flag.rows, 4);
    EXPECT_EQ(flag.cols, 3);
    EXPECT_EQ(flag.spacing, 0.25);
    // 4 rows by 3 columns gives 12 particles.
    EXPECT_EQ(flag.particleIndices.size(), 12u);
    EXPECT_EQ(flag.translation, Vector3d(0, 2, 0));
    expectMaterial(*flag.material, 0.2, 1e-5, 2e-5, 0.001);
    EXPECT_EQ(flag.pin.mode, PinMode::TOP_CORNERS);
    EXPECT_EQ(flag.pin.compliance, 0.0);
    EXPECT_EQ(flag.pin.threshold, 0.1);

    const Cloth& sheet = *world.cloths[1];
    EXPECT_EQ(sheet.name, "Sheet");
    EXPECT_EQ(sheet.topology, ClothTopology::MESH);
    EXPECT_EQ(sheet.source, "tests/data/scene_quad.obj");
    EXPECT_EQ(sheet.particleIndices.size(), 4u);
    EXPECT_EQ(sheet.translation, Vector3d(1, 0, 0));
    const ClothMaterial s = silk();
    expectMaterial(*sheet.material, s.density, s.structuralCompliance, s.shearCompliance,
                   s.bendingCompliance);
    EXPECT_EQ(sheet.pin.mode, PinMode::BY_HEIGHT);
    EXPECT_EQ(sheet.pin.threshold, 0.5);
    // The flag's 12 grid particles plus the sheet's 4 make 16, all in the solver's one particle
    // list.
    EXPECT_EQ(solver.particles.size(), 16u);
    EXPECT_TRUE(solver.pins.empty());  // a pin setting is recorded, never applied

    // Colliders keep file order; dynamic_cast confirms each entry's concrete type before its
    // getters are used.
    ASSERT_EQ(world.colliders.size(), 4u);
    const auto* plane = dynamic_cast<const PlaneCollider*>(world.colliders[0].get());
    const auto* sphere = dynamic_cast<const SphereCollider*>(world.colliders[1].get());
    const auto* capsule = dynamic_cast<const CapsuleCollider*>(world.colliders[2].get());
    const auto* mesh = dynamic_cast<const MeshCollider*>(world.colliders[3].get());
    ASSERT_TRUE(plane && sphere && capsule && mesh);
    EXPECT_EQ(plane->getName(), "floor");
    EXPECT_EQ(plane->getFriction(), 0.5);
    EXPECT_EQ(plane->getNormal(), Vector3d(0, 1, 0));
    EXPECT_EQ(sphere->getName(), "ball");
    EXPECT_EQ(sphere->getCenter(), Vector3d(0, 1, 0));
    EXPECT_EQ(sphere->getRadius(), 0.5);
    EXPECT_EQ(capsule->getName(), "pole");
    EXPECT_EQ(capsule->getEnd(), Vector3d(0, 2, 1));
    EXPECT_EQ(capsule->getRadius(), 0.25);
    EXPECT_EQ(mesh->getName(), "board");
    EXPECT_EQ(mesh->getMeshPath(), "tests/data/scene_quad.obj");
    EXPECT_EQ(mesh->getFriction(), 0.4);
}

// A second load appends rather than replacing: counts double, and the third cloth's first particle
// index is 16 because the first load already placed 16 particles.
TEST_F(SceneLoaderTest, LoadingTwiceAddsEverythingAgain) {
    SceneLoader::loadScene(kFixture, solver, world);
    SceneLoader::loadScene(kFixture, solver, world);
    EXPECT_EQ(world.cloths.size(), 4u);
    EXPECT_EQ(world.colliders.size(), 8u);
    EXPECT_EQ(solver.particles.size(), 32u);
    EXPECT_EQ(world.cloths[2]->particleIndices.front(), 16);
}

// A fresh Solver has 15 substeps; with no physics key the loader leaves it, and an empty fabric
// list adds nothing.
TEST_F(SceneLoaderTest, EmptySceneChangesNothingAndEmptyPhysicsSetsPresetDefaults) {
    world.gravity = Vector3d(1, 2, 3);
    world.thickness = 0.5;
    load(R"({"type": "scene", "fabrics": []})");
    EXPECT_EQ(solver.substeps, 15);
    EXPECT_TRUE(world.cloths.empty() && world.colliders.empty() && solver.particles.empty());

    // An empty physics object resets substeps and iterations to the preset defaults 10 and 2, but
    // world gravity and thickness keep the values set above.
    load(R"({"type": "scene", "fabrics": [], "physics": {}})");
    EXPECT_EQ(solver.substeps, 10);
    EXPECT_EQ(solver.iterations, 2);
    EXPECT_EQ(world.gravity, Vector3d(1, 2, 3));
    EXPECT_EQ(world.thickness, 0.5);

    // Null lists add nothing and an array physics raises no error; substeps keeps the 10 left by
    // the previous load.
    load(R"({"type": "scene", "fabrics": null, "physics": [1, 2], "colliders": null})");
    EXPECT_EQ(solver.substeps, 10);
    EXPECT_TRUE(world.cloths.empty() && world.colliders.empty());
}

// A string physics names a preset file: its substeps 4 is used, while the missing iterations takes
// the preset default 2.
TEST_F(SceneLoaderTest, PhysicsMayNameAPresetFile) {
    Testing::writeText(dir.file("fast.json"), R"({"type": "physics", "substeps": 4})");
    load(R"({"type": "scene", "fabrics": [], "physics": ")" + dir.file("fast.json") + "\"}");
    EXPECT_EQ(solver.substeps, 4);
    EXPECT_EQ(solver.iterations, 2);
}

// substepsAfter records how far physics got before the failure: 15 means untouched, while 3 and 6
// show physics members are applied one by one and before fabrics are read.
TEST_F(SceneLoaderTest, RootFailuresAddNothing) {
    const std::string notScene = "The given JSON is not a valid scene.";
    // A null root and an object whose type is not exactly scene fail the loader's own check; an
    // array or number root fails inside the JSON library on the first string-keyed lookup.
    const struct {
        const char* text;
        Ends ends;
        std::string message;
        int substepsAfter;
    } cases[] = {
        {"null", Ends::InvalidArgument, notScene, 15},
        {R"({"fabrics": [{}]})", Ends::InvalidArgument, notScene, 15},
        {R"({"type": "scenes", "fabrics": [{}]})", Ends::InvalidArgument, notScene, 15},
        {"[]", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with "
         "array",
         15},
        {"3", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with "
         "number",
         15},
        {R"({"type": "scene", "physics": {"substeps": 3}, "colliders": [{}]})", Ends::Json,
         "[json.exception.out_of_range.403] key 'fabrics' not found", 3},
        {R"({"type": "scene", "physics": {"type": "material"}, "fabrics": [{}]})",
         Ends::InvalidArgument, "The given JSON is not a physics preset.", 15},
        {R"({"type": "scene", "physics": {"substeps": 6, "iterations": "x"}, "fabrics": [{}]})",
         Ends::Json, "[json.exception.type_error.302] type must be number, but is string", 6},
    };
    // A fresh solver and world per case, so 15 is the constructed substeps and every list starts
    // empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Solver fresh;
        World empty;
        Testing::writeText(path(), c.text);
        expectEnd([&] { SceneLoader::loadScene(path(), fresh, empty); }, c.ends, c.message);
        EXPECT_EQ(fresh.substeps, c.substepsAfter);
        EXPECT_TRUE(empty.cloths.empty() && empty.colliders.empty() && fresh.particles.empty());
    }
}

// A missing file and malformed JSON both end as runtime errors naming the path.
TEST_F(SceneLoaderTest, FileFailures) {
    expectEnd([&] { SceneLoader::loadScene(dir.file("absent.json"), solver, world); },
              Ends::Runtime, "Could not open file: " + dir.file("absent.json"));
    // The byte \xc3 opens a two-byte UTF-8 sequence that the closing quote cuts short, so the
    // parser rejects the string; the loader puts the parser's message after the file path.
    expectFailure("{\"type\": \"scene\", \"fabrics\": [], \"name\": \"\xc3\"}", Ends::Runtime,
                  "Invalid JSON in " + path() +
                      ": [json.exception.parse_error.101] parse error at line 1, column 44: "
                      "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
                      "last read: '\"\xc3\"'");
    // Parsing fails before any cloth is built.
    EXPECT_TRUE(world.cloths.empty());
}

// ---------------------------------------------------------------- fabrics

TEST_F(SceneLoaderTest, AnEmptyFabricIsADefaultGridOfSilk) {
    // Every grid default shows here: 10 by 10 at spacing 0.1 gives 100 particles, with identity
    // rotation, no pins and the silk preset as material.
    loadFabrics("{}");
    ASSERT_EQ(world.cloths.size(), 1u);
    const Cloth& cloth = *world.cloths[0];
    EXPECT_EQ(cloth.name, "default");
    EXPECT_EQ(cloth.topology, ClothTopology::GRID);
    EXPECT_EQ(cloth.rows, 10);
    EXPECT_EQ(cloth.cols, 10);
    EXPECT_EQ(cloth.spacing, 0.1);
    EXPECT_EQ(cloth.translation, Vector3d::Zero());
    EXPECT_EQ(cloth.rotation.coeffs(), Quaterniond::Identity().coeffs());
    EXPECT_EQ(cloth.pin.mode, PinMode::NONE);
    EXPECT_EQ(solver.particles.size(), 100u);
    const ClothMaterial s = silk();
    expectMaterial(*cloth.material, s.density, s.structuralCompliance, s.shearCompliance,
                   s.bendingCompliance);
}

// A missing material key loads silk, but null, a number or an array fall back to fixed values
// (density 0.1, compliances 1e-6, 1e-6, 0.01); an inline object takes its own members and
// otherwise uses 1e-4 for bending; a string names a preset file whose missing members take 1e-6.
TEST_F(SceneLoaderTest, MaterialEntries) {
    Testing::writeText(dir.file("wool.json"),
                       R"({"density": 0.4, "compliance": {"bending": 0.2}})");
    loadFabrics(R"({"material": null}, {"material": 7}, {"material": [1, 2, 3, 4]},
                   {"material": {"compliance": {}}},
                   {"material": {"density": 0.3, "compliance": {"shear": 1}}},
                   {"material": ")" +
                dir.file("wool.json") + "\"}");
    ASSERT_EQ(world.cloths.size(), 6u);
    expectMaterial(*world.cloths[0]->material, 0.1, 1e-6, 1e-6, 0.01);
    expectMaterial(*world.cloths[1]->material, 0.1, 1e-6, 1e-6, 0.01);
    expectMaterial(*world.cloths[2]->material, 0.1, 1e-6, 1e-6, 0.01);
    expectMaterial(*world.cloths[3]->material, 0.1, 1e-6, 1e-6, 1e-4);
    expectMaterial(*world.cloths[4]->material, 0.3, 1e-6, 1, 1e-4);
    expectMaterial(*world.cloths[5]->material, 0.4, 1e-6, 1e-6, 0.2);
    // Compares pointers, not values: cloths 0 and 1 hold equal numbers but separate objects.
    EXPECT_NE(world.cloths[0]->material, world.cloths[1]->material);  // one material per cloth
}

// rows 4.9 truncates to 4 and cols true converts to 1, giving 4 by 1 = 4 particles; rows 0 builds
// none; the "cloth" type never reads rows, so "x" raises nothing.
TEST_F(SceneLoaderTest, GridNumbersFollowTheIntConversion) {
    loadFabrics(R"({"rows": 4.9, "cols": true, "spacing": 2},
                   {"rows": 0, "cols": 5},
                   {"type": "cloth", "name": "Ghost", "rows": "x"})");
    ASSERT_EQ(world.cloths.size(), 3u);
    EXPECT_EQ(world.cloths[0]->rows, 4);
    EXPECT_EQ(world.cloths[0]->cols, 1);
    EXPECT_EQ(world.cloths[0]->spacing, 2.0);
    EXPECT_EQ(world.cloths[0]->particleIndices.size(), 4u);
    EXPECT_TRUE(world.cloths[1]->particleIndices.empty());
    // A type that is neither grid nor mesh builds nothing and keeps the constructed topology.
    EXPECT_EQ(world.cloths[2]->name, "Ghost");
    EXPECT_EQ(world.cloths[2]->topology, ClothTopology::MESH);
    EXPECT_TRUE(world.cloths[2]->particleIndices.empty());
    // Only the first fabric adds particles.
    EXPECT_EQ(solver.particles.size(), 4u);
}

// The rotation array fills the quaternion's coeffs in order, so its fourth element lands in
// Eigen's w slot; it is not normalised and a fifth element is ignored. A two-element translation
// becomes zero rather than failing.
TEST_F(SceneLoaderTest, PlacementAndRotationAreUsedUnchanged) {
    loadFabrics(R"({"rows": 1, "cols": 2, "spacing": 1, "translation": [0, 5, 0],
                    "rotation": [0, 0, 0, 2, 99]},
                   {"rows": 1, "cols": 1, "translation": [1, 2]})");
    EXPECT_EQ(world.cloths[0]->rotation.coeffs(), Eigen::Vector4d(0, 0, 0, 2));
    EXPECT_EQ(world.cloths[0]->translation, Vector3d(0, 5, 0));
    EXPECT_EQ(world.cloths[1]->translation, Vector3d::Zero());
}

// Missing compliance and threshold default to 0.0 and 0.1; with mode none a given compliance is
// not kept; an unrecognised mode string such as TOP_CORNERS falls back to NONE without error; no
// case registers a pin in the solver.
TEST_F(SceneLoaderTest, PinSettings) {
    const struct {
        const char* pins;
        PinMode mode;
        double compliance;
        double threshold;
    } cases[] = {
        {R"({"mode": "by_height"})", PinMode::BY_HEIGHT, 0.0, 0.1},
        {R"({"mode": "top_corners", "compliance": 1e-3, "threshold": 3})", PinMode::TOP_CORNERS,
         1e-3, 3.0},
        {R"({"mode": "none", "compliance": 5})", PinMode::NONE, 0.0, 0.1},
        {R"({"mode": "TOP_CORNERS"})", PinMode::NONE, 0.0, 0.1},
        {"{}", PinMode::NONE, 0.0, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pins);
        Solver fresh;
        World empty;
        Testing::writeText(path(), std::string(R"({"type": "scene", "fabrics": [{"rows": 2,
            "cols": 2, "pins": )") + c.pins +
                                       "}]}");
        SceneLoader::loadScene(path(), fresh, empty);
        const Pin& pin = empty.cloths.at(0)->pin;
        EXPECT_EQ(pin.mode, c.mode);
        EXPECT_EQ(pin.compliance, c.compliance);
        EXPECT_EQ(pin.threshold, c.threshold);
        EXPECT_TRUE(fresh.pins.empty());
    }
}

// An object in place of a list is walked in the JSON library's key order, not the written order,
// so A comes before B and Y before Z; a collider with no type still loads.
TEST_F(SceneLoaderTest, ListsTakeObjectMembersInKeyOrder) {
    load(R"({"type": "scene", "fabrics": {"b": {"name": "B", "rows": 1, "cols": 1},
                                         "a": {"name": "A", "rows": 1, "cols": 1}},
             "colliders": {"z": {"name": "Z"}, "y": {"name": "Y"}}})");
    ASSERT_EQ(world.cloths.size(), 2u);
    EXPECT_EQ(world.cloths[0]->name, "A");
    EXPECT_EQ(world.cloths[1]->name, "B");
    ASSERT_EQ(world.colliders.size(), 2u);
    EXPECT_EQ(world.colliders[0]->getName(), "Y");
}

// A fabric that fails, whatever key is at fault, adds nothing to the solver or the world;
// the fabrics before it and the physics stay.
TEST_F(SceneLoaderTest, AFailingFabricAddsNothing) {
    const std::string notNumber = "[json.exception.type_error.302] type must be number, but is ";
    // The mesh case fails after its OBJ is read, yet none of its particles stay; a rotation
    // shorter than four elements reads a null fourth entry; an inline material needs a compliance
    // member; a preset file of another type is refused.
    const struct {
        std::string fabric;
        Ends ends;
        std::string message;
    } cases[] = {
        {R"({"pins": []})", Ends::Json,
         "[json.exception.type_error.306] cannot use value() with array"},
        {R"({"pins": "top_corners"})", Ends::Json,
         "[json.exception.type_error.306] cannot use value() with string"},
        {R"({"pins": {"mode": "top_corners", "compliance": "stiff"}})", Ends::Json,
         notNumber + "string"},
        {R"({"pins": {"mode": "by_height", "threshold": null}})", Ends::Json, notNumber + "null"},
        {R"({"type": "mesh", "path": "tests/data/scene_quad.obj", "pins": {"mode": 1}})",
         Ends::Json, "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"rows": "3"})", Ends::Json, notNumber + "string"},
        {R"({"spacing": false})", Ends::Json, notNumber + "boolean"},
        {R"({"rotation": [0, 0, 1]})", Ends::Json, notNumber + "null"},
        {R"({"rotation": 1})", Ends::Json,
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
         "number"},
        {R"({"translation": [0, {}, 0]})", Ends::Json, notNumber + "object"},
        {R"({"name": 7})", Ends::Json,
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"material": {"density": 1}})", Ends::Json,
         "[json.exception.out_of_range.403] key 'compliance' not found"},
        {R"({"material": "no/such/preset.json"})", Ends::Runtime,
         "Could not open file: no/such/preset.json"},
        {R"({"material": ")" + kFixture + "\"}", Ends::InvalidArgument,
         "The given JSON is not a material preset."},
        {R"({"type": "mesh"})", Ends::Runtime, "SceneLoader: could not load OBJ: "},
        {R"({"type": "mesh", "path": "no/such/mesh.obj"})", Ends::Runtime,
         "SceneLoader: could not load OBJ: no/such/mesh.obj"},
        {"[]", Ends::Json, "[json.exception.type_error.306] cannot use value() with array"},
    };
    // A has 2 by 3 = 6 particles and B 1 by 2 = 2, so 8 in all, with B's last index 7; B's pins
    // are parsed but add no solver pin.
    const std::string good = R"({"name": "A", "rows": 2, "cols": 3}, {"name": "B", "rows": 1,
                                 "cols": 2, "pins": {"mode": "top_corners"}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fabric);
        Solver fresh;
        World empty;
        Testing::writeText(path(), R"({"type": "scene", "physics": {"substeps": 4},
            "colliders": [{"type": "sphere"}], "fabrics": [)" +
                                       good + ", " + c.fabric + "]}");
        expectEnd([&] { SceneLoader::loadScene(path(), fresh, empty); }, c.ends, c.message);
        // The physics applied before fabrics stays after a fabric fails.
        EXPECT_EQ(fresh.substeps, 4);
        ASSERT_EQ(empty.cloths.size(), 2u);
        EXPECT_EQ(fresh.particles.size(), 8u);
        // Index 7 shows the failing fabric left no particles after B's.
        EXPECT_EQ(empty.cloths[1]->particleIndices.back(), 7);
        // The sphere comes before fabrics in the text yet is missing, so colliders are loaded only
        // after every fabric succeeds.
        EXPECT_TRUE(empty.colliders.empty());
    }
}

// A count no int holds refuses the whole scene before anything is applied: its physics, the
// fabric before the bad one and the colliders stay out.
struct CountField {
    const char* place;  // "physics" or "fabric"
    // Member the test overwrites with the out-of-range value; it also names the member in the
    // expected message.
    const char* key;
};

// Each parameter pairs the field to corrupt with the JSON text of one integer outside int.
class SceneCountOutsideInt : public ::testing::TestWithParam<std::tuple<CountField, std::string>> {
};

TEST_P(SceneCountOutsideInt, IsRefusedByKeyAndValueAndChangesNothing) {
    const auto& [field, integer] = GetParam();
    const auto& [place, key] = field;
    json scene = json::parse(R"({"type": "scene", "physics": {"substeps": 4, "iterations": 3},
        "fabrics": [{"name": "A", "rows": 2, "cols": 3}, {"name": "B", "rows": 2, "cols": 2}],
        "colliders": [{"type": "sphere"}]})");
    // For fabrics the second one is corrupted, so fabric A, which would load fine alone, shows the
    // refusal happens before any fabric is built.
    json& holder = std::string(place) == "physics" ? scene["physics"] : scene["fabrics"][1];
    // Parsed rather than assigned as text, so the file holds a JSON number, not a string.
    holder[key] = json::parse(integer);
    Testing::TempDir dir;
    const std::string path = dir.file("scene.json");
    Testing::writeText(path, scene.dump());
    Solver solver;
    World world;
    expectEnd([&] { SceneLoader::loadScene(path, solver, world); }, Ends::OutOfRange,
              Testing::outsideIntMessage(key, integer));
    // 15 and 2 are the fresh Solver's values, so even the valid physics members were not applied.
    EXPECT_EQ(solver.substeps, 15);
    EXPECT_EQ(solver.iterations, 2);
    EXPECT_TRUE(solver.particles.empty());
    EXPECT_TRUE(solver.constraints.empty());
    EXPECT_TRUE(world.cloths.empty());
    EXPECT_TRUE(world.colliders.empty());
}

// Combine runs every field against every integer in kIntegersOutsideInt.
INSTANTIATE_TEST_SUITE_P(Integers, SceneCountOutsideInt,
                         ::testing::Combine(::testing::Values(CountField{"physics", "substeps"},
                                                              CountField{"physics", "iterations"},
                                                              CountField{"fabric", "rows"},
                                                              CountField{"fabric", "cols"}),
                                            ::testing::ValuesIn(Testing::kIntegersOutsideInt)),
                         [](const auto& info) {
                             // The index is unique across the combined parameters, so names built
                             // from key and index never collide.
                             return std::string(std::get<0>(info.param).key) + "_" +
                                    std::to_string(info.index);
                         });

// Only the counts a fabric's type reads are checked: a fabric that is no grid ignores them.
TEST_F(SceneLoaderTest, CountsOfAFabricThatIsNoGridAreNotRead) {
    // Both counts lie outside int, yet loading succeeds because a "cloth" fabric is not a grid and
    // its counts are never converted.
    loadFabrics(R"({"type": "cloth", "rows": 4294967336, "cols": -9223372036854775808})");
    ASSERT_EQ(world.cloths.size(), 1u);
    EXPECT_TRUE(solver.particles.empty());
}

TEST_F(SceneLoaderTest, FabricWithoutMaterialNeedsTheDefaultPresetInTheWorkingDirectory) {
    // Kept so the working directory can be restored after the load.
    const std::filesystem::path home = std::filesystem::current_path();
    Testing::writeText(path(), R"({"type": "scene", "fabrics": [{"material": null}, {}]})");
    // With the temporary directory as working directory, the relative silk path no longer opens,
    // while the scene file's path still does.
    std::filesystem::current_path(dir.file(""));
    expectEnd([&] { SceneLoader::loadScene(path(), solver, world); }, Ends::Runtime,
              "Could not open file: " + kSilk);
    // Restored so later tests resolve relative data paths again.
    std::filesystem::current_path(home);
    // The null-material fabric needs no preset and keeps its 100 particles; the {} fabric fails on
    // the silk path and adds nothing.
    EXPECT_EQ(world.cloths.size(), 1u);
    EXPECT_EQ(solver.particles.size(), 100u);
}

TEST_F(SceneLoaderTest, LoadFabricRefusesAClothWithoutMaterial) {
    // loadFabric checks the material before building anything, so the solver gets no particles.
    Cloth cloth("bare", nullptr);
    expectEnd([&] { SceneLoader::loadFabric(json::object(), cloth, solver); },
              Ends::InvalidArgument, "SceneLoader: the cloth has no material");
    EXPECT_TRUE(solver.particles.empty());
}

// ---------------------------------------------------------------- colliders

TEST_F(SceneLoaderTest, ColliderDefaults) {
    // {} is a plane with origin zero, normal up, friction 0.2 and an empty name; a sphere defaults
    // to radius 1 at the origin; a capsule runs from the origin to (0, 4, 0) with radius 1; an
    // integer friction converts to 1.0.
    load(R"({"type": "scene", "fabrics": [], "colliders": [{}, {"type": "sphere"},
             {"type": "capsule"}, {"type": "plane", "normal": [0, 1], "origin": "here"},
             {"type": "sphere", "center": [1, 2, 3, 4], "radius": 2, "friction": 1}]})");
    ASSERT_EQ(world.colliders.size(), 5u);
    const auto* plane = dynamic_cast<const PlaneCollider*>(world.colliders[0].get());
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->getOrigin(), Vector3d::Zero());
    EXPECT_EQ(plane->getNormal(), Vector3d(0, 1, 0));
    EXPECT_EQ(plane->getFriction(), 0.2);
    EXPECT_EQ(plane->getName(), "");
    const auto* sphere = dynamic_cast<const SphereCollider*>(world.colliders[1].get());
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->getCenter(), Vector3d::Zero());
    EXPECT_EQ(sphere->getRadius(), 1.0);
    EXPECT_EQ(sphere->getFriction(), 0.2);
    const auto* capsule = dynamic_cast<const CapsuleCollider*>(world.colliders[2].get());
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->getStart(), Vector3d::Zero());
    EXPECT_EQ(capsule->getEnd(), Vector3d(0, 4, 0));
    EXPECT_EQ(capsule->getRadius(), 1.0);
    // A present vector that is not three elements is zero, not the default.
    const auto* flat = dynamic_cast<const PlaneCollider*>(world.colliders[3].get());
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->getNormal(), Vector3d::Zero());
    const auto* ball = dynamic_cast<const SphereCollider*>(world.colliders[4].get());
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->getCenter(), Vector3d::Zero());
    EXPECT_EQ(ball->getFriction(), 1.0);
}

// Unlike fabrics, each collider is added as soon as it loads, so "first" stays; the cloth, built
// before any collider, stays too.
TEST_F(SceneLoaderTest, AFailingColliderKeepsEverythingBeforeIt) {
    // Type names match case-sensitively; a box fails on a bad friction or name with a JSON type
    // error; a mesh collider reports a different message from a mesh fabric; a non-object entry
    // fails in value().
    const struct {
        const char* collider;
        Ends ends;
        std::string message;
    } cases[] = {
        {R"({"type": "Sphere"})", Ends::InvalidArgument, "Unknown collider Sphere"},
        {R"({"type": "box", "friction": "x"})", Ends::Json,
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"type": "box", "name": null})", Ends::Json,
         "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"type": "mesh"})", Ends::Runtime, "Could not load mesh: "},
        {R"({"type": "mesh", "path": "no/such.obj"})", Ends::Runtime,
         "Could not load mesh: no/such.obj"},
        {R"({"type": "capsule", "end": [0, "4", 0]})", Ends::Json,
         "[json.exception.type_error.302] type must be number, but is string"},
        {"true", Ends::Json, "[json.exception.type_error.306] cannot use value() with boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collider);
        Solver fresh;
        World empty;
        Testing::writeText(path(), std::string(R"({"type": "scene",
            "fabrics": [{"rows": 1, "cols": 1}], "colliders": [{"name": "first"}, )") +
                                       c.collider + "]}");
        expectEnd([&] { SceneLoader::loadScene(path(), fresh, empty); }, c.ends, c.message);
        EXPECT_EQ(empty.cloths.size(), 1u);
        ASSERT_EQ(empty.colliders.size(), 1u);
        EXPECT_EQ(empty.colliders[0]->getName(), "first");
    }
}

// ---------------------------------------------------------------- hostile input

// Odd values in every position of the full scene, and values nested far deeper than any
// recursion could follow, are seeds of the scene fuzz target, which checks that they end
// cleanly and leave no particle outside a cloth.

TEST(SceneLoaderHostile, InvalidUtf8InAnyStringIsAParseError) {
    // Corrupts the fixture's first cloth name with bytes 0xFF and 0xFE, which never occur in
    // UTF-8, so the parser must refuse the file.
    std::string text = Testing::readText(kFixture);
    text.replace(text.find("Flag"), 4, "Fl\xff\xfeg");
    Testing::TempDir dir;
    const std::string path = dir.file("bad.json");
    Testing::writeText(path, text);
    Solver solver;
    World world;
    try {
        SceneLoader::loadScene(path, solver, world);
        // Reached only if loading did not throw.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // rfind from position 0 checks that the message starts with the path prefix, leaving the
        // parser's wording free.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON in " + path + ": ", 0), 0u);
    }
    // getSceneHeader rejects the same file.
    EXPECT_THROW((void)SceneLoader::getSceneHeader(path), std::runtime_error);
    // Parsing failed before any physics was applied.
    EXPECT_EQ(solver.substeps, 15);
}

}  // namespace
}  // namespace Kavri
