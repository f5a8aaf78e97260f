/*
 * Tests SceneExporter::saveScene, which writes a solver and a world as indented JSON holding a
 * version, a type, a name, physics settings, fabrics and colliders. The fixture gives each test a
 * temporary directory with an empty solver and world. save writes scene.json there and returns its
 * text. Exact-text tests compare byte for byte with expected output. Round-trip tests feed the
 * output back through SceneLoader. Failure tests check the exception kind and message, and that a
 * refused save leaves an existing file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/collider.h"
#include "engine/mesh_collider.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

using Testing::Ends;
using Testing::expectEnd;

// Test input is read from this directory: scene_full.json is the source scene and
// scene_full_saved.json its expected saved text.
const std::string kData = KAVRI_TEST_DATA_DIR;

// A collider of a kind the scene format does not know.
class OddCollider : public Collider {
public:
    // The first base argument is the friction that the save later reports as 0.75. resolve does
    // nothing, because only saving is exercised here.
    OddCollider() : Collider(0.75, Vector3d::Zero()) {}
    void resolve(std::vector<Particle>&, double, double) override {}
};

// Builds a rows-by-cols grid at the origin with no rotation, handing the solver to initGrid
// together with the cloth.
std::shared_ptr<Cloth> gridCloth(Solver& solver, const std::string& name, int rows, int cols,
                                 double spacing) {
    auto cloth = std::make_shared<Cloth>(name, std::make_shared<ClothMaterial>());
    ClothMesh().initGrid(rows, cols, spacing, *cloth, solver, Vector3d::Zero(),
                         Quaterniond::Identity());
    return cloth;
}

class SceneExporterTest : public ::testing::Test {
protected:
    // Returns the text just written, so tests can compare it whole or parse it.
    std::string save(const std::string& name = "Scene") {
        SceneExporter::saveScene(path(), name, solver, world);
        return Testing::readText(path());
    }
    std::string path() const { return dir.file("scene.json"); }

    Testing::TempDir dir;
    Solver solver;
    World world;
};

TEST_F(SceneExporterTest, AnEmptySetUpExactText) {
    // The expected text pins the layout: four-space indent, members in a fixed non-alphabetical
    // order, floating values always with a decimal point (0.0, not 0), empty lists as [] and no
    // trailing newline. The name's non-ASCII bytes pass through unescaped.
    EXPECT_EQ(save("Empty \xe2\x9c\x93"),
              "{\n"
              "    \"version\": \"2.0\",\n"
              "    \"type\": \"scene\",\n"
              "    \"name\": \"Empty \xe2\x9c\x93\",\n"
              "    \"physics\": {\n"
              "        \"substeps\": 15,\n"
              "        \"iterations\": 2,\n"
              "        \"gravity\": [\n"
              "            0.0,\n"
              "            -9.81,\n"
              "            0.0\n"
              "        ],\n"
              "        \"collision\": {\n"
              "            \"thickness\": 0.02\n"
              "        },\n"
              "        \"environment\": {\n"
              "            \"wind\": [\n"
              "                0.0,\n"
              "                0.0,\n"
              "                0.0\n"
              "            ],\n"
              "            \"air_density\": 0.1\n"
              "        }\n"
              "    },\n"
              "    \"fabrics\": [],\n"
              "    \"colliders\": []\n"
              "}");
    // Both readers take it back.
    EXPECT_EQ(SceneLoader::getSceneHeader(path()).version, 2.0f);
    // Loading the saved text must succeed and yield no cloths.
    SceneLoader::loadScene(path(), solver, world);
    EXPECT_TRUE(world.cloths.empty());
}

TEST_F(SceneExporterTest, AFullSceneExactText) {
    SceneLoader::loadScene(kData + "/scene_full.json", solver, world);
    // Any change in member order, indentation or number format in the exporter shows up as a
    // mismatch against the stored file.
    EXPECT_EQ(save("Showcase saved"), Testing::readText(kData + "/scene_full_saved.json"));
}

// Moving a collider and setting a density of 1/3, which has no short decimal form, before the
// first save checks that values survive load and re-save with full precision.
TEST_F(SceneExporterTest, SaveLoadSaveGivesTheSameText) {
    SceneLoader::loadScene(kData + "/scene_full.json", solver, world);
    world.moveCollider(1, Vector3d(0.1, 0.2, 0.3), Quaterniond::Identity());
    world.cloths[0]->material->density = 1.0 / 3.0;
    const std::string first = save("Round trip");
    Solver solver2;
    World world2;
    SceneLoader::loadScene(path(), solver2, world2);
    SceneExporter::saveScene(dir.file("again.json"), "Round trip", solver2, world2);
    EXPECT_EQ(Testing::readText(dir.file("again.json")), first);
    // Equal particle counts show the reload rebuilt the same amount of cloth.
    EXPECT_EQ(solver2.particles.size(), solver.particles.size());

    const SceneHeader header = SceneLoader::getSceneHeader(path());
    // Once saved, the physics and both fabrics' materials are written inline, so the header
    // reports "custom" and "custom_material". This holds even for the fabric whose material the
    // source scene gave as a file path.
    EXPECT_EQ(header.physics_preset, "custom");
    ASSERT_EQ(header.fabrics.size(), 2u);
    EXPECT_EQ(header.fabrics[0].material, "custom_material");
    EXPECT_EQ(header.fabrics[1].material, "custom_material");
}

TEST_F(SceneExporterTest, GridsPinsAndPlacement) {
    world.addCloth(gridCloth(solver, "plain", 10, 10, 0.1));
    auto pinned = gridCloth(solver, "pinned", 2, 3, 0.5);
    pinned->pin = Pin{PinMode::TOP_CORNERS, 0.0, 0.1};
    world.addCloth(pinned);
    auto unpinned = gridCloth(solver, "unpinned", 1, 1, 1.0);
    unpinned->pin = Pin{PinMode::NONE, 5.0, 9.0};
    world.addCloth(unpinned);
    save();
    // Parsing makes the checks independent of layout, but dump() lists keys alphabetically. The
    // raw-text search at the end therefore pins the written member order of "pins".
    const json doc = json::parse(Testing::readText(path()));
    const json& plain = doc["fabrics"][0];
    // rows must be written as an integer, not as 10.0.
    EXPECT_TRUE(plain["rows"].is_number_integer());
    EXPECT_EQ(plain["rows"], 10);
    EXPECT_EQ(plain["cols"], 10);
    EXPECT_EQ(plain["spacing"], 0.1);
    // Rotation is stored as x, y, z, w, with w last.
    EXPECT_EQ(plain["rotation"].dump(), "[0.0,0.0,0.0,1.0]");
    // A cloth whose pin mode is NONE gets no "pins" member at all, whatever its compliance and
    // threshold, as the third cloth's values 5 and 9 show.
    EXPECT_FALSE(plain.contains("pins"));
    EXPECT_EQ(doc["fabrics"][1]["pins"].dump(),
              R"({"compliance":0.0,"mode":"top_corners","threshold":0.1})");
    EXPECT_FALSE(doc["fabrics"][2].contains("pins"));
    const std::string text = Testing::readText(path());
    EXPECT_NE(text.find("\"pins\": {\n"
                        "                \"compliance\": 0.0,\n"
                        "                \"threshold\": 0.1,\n"
                        "                \"mode\": \"top_corners\"\n"
                        "            },"),
              std::string::npos);
}

TEST_F(SceneExporterTest, ShapesAreWrittenAsTheyAreNow) {
    world.addPlaneCollider(Vector3d(0, 1, 0), Vector3d(0, 2, 0), 0.2, "floor");
    world.addSphereCollider(Vector3d::Zero(), 0.5, 0.3, "ball");
    world.addCapsuleCollider(Vector3d::Zero(), Vector3d(0, 1, 0), 0.1, 0.4, "pole");
    // A half turn about X flips the plane's normal from (0, 1, 0) to (0, -1, 0), and the move
    // places its origin at (0, 5, 0). The normal is compared with a tolerance because rotating by
    // pi leaves rounding error.
    world.moveCollider(0, Vector3d(0, 5, 0),
                       Quaterniond(Eigen::AngleAxisd(std::numbers::pi, Vector3d::UnitX())));
    world.moveCollider(1, Vector3d(1, 2, 3), Quaterniond::Identity());
    world.moveCollider(2, Vector3d(0, 0, 7), Quaterniond::Identity());
    save();
    const json doc = json::parse(Testing::readText(path()));
    const json& colliders = doc["colliders"];
    EXPECT_EQ(colliders[0]["origin"], json::array({0.0, 5.0, 0.0}));
    EXPECT_NEAR(colliders[0]["normal"][1].get<double>(), -1.0, 1e-12);
    EXPECT_EQ(colliders[1]["center"], json::array({1.0, 2.0, 3.0}));
    // Moving the capsule sets its start point: the start was at zero and is now at z = 7.
    EXPECT_EQ(colliders[2]["start"][2], 7.0);
}

TEST_F(SceneExporterTest, AColliderOfAnotherKindKeepsOnlyFrictionAndName) {
    auto odd = std::make_shared<OddCollider>();
    odd->setName("odd");
    world.addCollider(odd);
    save();
    const json doc = json::parse(Testing::readText(path()));
    // A collider of an unknown kind is written with only its friction and name, and no type or
    // shape fields.
    EXPECT_EQ(doc["colliders"][0].dump(), R"({"friction":0.75,"name":"odd"})");
}

// What the writer emits for objects it cannot describe fully, and how loading answers.
TEST_F(SceneExporterTest, UnbuiltClothAndListMeshColliderSaveButDoNotReload) {
    // A cloth that was never built from a grid or a mesh is saved with an empty path, so loading
    // fails when it tries to open an OBJ at "".
    world.addCloth(std::make_shared<Cloth>("never built", std::make_shared<ClothMaterial>()));
    save();
    EXPECT_EQ(json::parse(Testing::readText(path()))["fabrics"][0]["path"], "");
    Solver s1;
    World w1;
    expectEnd([&] { SceneLoader::loadScene(path(), s1, w1); }, Ends::Runtime,
              "SceneLoader: could not load OBJ: ");

    world.cloths.clear();
    // A mesh collider built from in-memory vertex and triangle lists has no file to name, so
    // reloading the saved scene fails with the mesh error.
    world.addCollider(
        std::make_shared<MeshCollider>(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                       std::vector<std::array<int, 3>>{{0, 1, 2}}, 0.5));
    save();
    Solver s2;
    World w2;
    expectEnd([&] { SceneLoader::loadScene(path(), s2, w2); }, Ends::Runtime,
              "Could not load mesh: ");
}

// ---------------------------------------------------------------- failures

TEST_F(SceneExporterTest, UnopenablePathIsReported) {
    // Two directory levels are missing; saveScene does not create them and reports the full path.
    const std::string bad = dir.file("missing/folder/scene.json");
    expectEnd([&] { SceneExporter::saveScene(bad, "s", solver, world); }, Ends::Runtime,
              "Could not open file: " + bad);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(SceneExporterTest, AFailedWriteIsReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Opening succeeds but the write fails for lack of space, and this is reported separately from
    // an open failure.
    expectEnd([&] { SceneExporter::saveScene("/dev/full", "s", solver, world); }, Ends::Runtime,
              "Could not write file: /dev/full");
}

// A non-finite number anywhere in the scene is refused by its place in the file, before the
// file is touched.
TEST_F(SceneExporterTest, ANonFiniteValueIsRefusedByName) {
    // This content must survive every refusal in the test.
    Testing::writeText(path(), "precious");
    auto cloth = gridCloth(solver, "plain", 2, 2, 0.1);
    cloth->material->density = std::numeric_limits<double>::quiet_NaN();
    world.addCloth(cloth);
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::InvalidArgument,
              "Cannot write \"fabrics[0].material.density\": nan is not a finite number");
    // Restoring the density lets the next save reach gravity; without it, the density error would
    // be reported again.
    cloth->material->density = 0.1;
    world.gravity.x() = std::numeric_limits<double>::infinity();
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::InvalidArgument,
              "Cannot write \"physics.gravity[0]\": inf is not a finite number");
    EXPECT_EQ(Testing::readText(path()), "precious");
}

// Text that is not UTF-8 fails while serialising, before the file is opened.
TEST_F(SceneExporterTest, InvalidUtf8LeavesAnExistingFileIntact) {
    Testing::writeText(path(), "precious");
    // As the expected message says, the last byte starts a UTF-8 sequence that never ends, which
    // the JSON library rejects while serialising.
    const std::string bad = "x\xc3";
    const std::string message =
        "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3";
    // The same bad text is tried in turn as scene name, cloth name, mesh source and collider name,
    // and each gives the same library error.
    expectEnd([&] { SceneExporter::saveScene(path(), bad, solver, world); }, Ends::Json, message);

    auto cloth = gridCloth(solver, bad, 1, 1, 1.0);
    world.addCloth(cloth);
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::Json, message);
    cloth->name = "ok";
    // Switching to MESH topology makes the exporter write the cloth's source, so the bad bytes are
    // reached through that field.
    cloth->topology = ClothTopology::MESH;
    cloth->source = bad;
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::Json, message);
    world.cloths.clear();

    world.addSphereCollider(Vector3d::Zero(), 1, 0.1, bad);
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::Json, message);
    EXPECT_EQ(Testing::readText(path()), "precious");
}

// Empty handles placed straight into the world's lists are refused before the file is touched.
TEST_F(SceneExporterTest, EmptyHandlesAreRefused) {
    Testing::writeText(path(), "precious");
    // Pushed straight into the public list, bypassing addCloth, so only the exporter's own check
    // can catch it.
    world.cloths.push_back(nullptr);
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::InvalidArgument,
              "SceneExporter: the world holds an empty cloth");
    // A named cloth with a null material gets its own message, which names the cloth.
    world.cloths = {std::make_shared<Cloth>("bare", nullptr)};
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::InvalidArgument,
              "SceneExporter: cloth bare has no material");
    world.cloths.clear();
    world.colliders.push_back(nullptr);
    expectEnd([&] { SceneExporter::saveScene(path(), "s", solver, world); }, Ends::InvalidArgument,
              "SceneExporter: the world holds an empty collider");
    EXPECT_EQ(Testing::readText(path()), "precious");
}

}  // namespace
}  // namespace Kavri
