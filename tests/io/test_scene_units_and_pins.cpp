/*
 * Tests how a scene file's "scale" and pin targets are loaded and saved. A fixture writes scene
 * text into a temporary directory and loads it into its own solver and world. It can save them
 * back and parse the result as ordered JSON, so that key order can be checked. The scale tests
 * build one scene with a fabric and a collider read from the same OBJ file and a collider read
 * from a small Alembic archive; they check positions at load and after stepping, the saved keys,
 * the oversize warning and the refusal of bad values. The pin tests check that attach_to survives
 * a save and reload, and that a target that is absent, repeated or not a name is refused before
 * anything is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/mesh_collider.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/alembic_exporter.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

// Read as a mesh by both the fabric and the "table" collider of scaledScene.
const std::string kQuad = std::string(KAVRI_TEST_DATA_DIR) + "/mesh_quad.obj";
// The positions the tests expect mesh_quad.obj to hold, in file order: a unit square in the z = 0
// plane.
const std::vector<Vector3d> kQuadVertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// The scale that reads a file made in centimetres as metres; every position is multiplied by it.
constexpr double kCentimetres = 0.01;

class SceneUnitsAndPinsTest : public ::testing::Test {
protected:
    // Writes the text to scene.json in the temporary directory and loads it into the fixture's
    // solver and world; an exception from the loader passes straight to the test.
    void load(const std::string& text) {
        Testing::writeText(path(), text);
        SceneLoader::loadScene(path(), solver, world);
    }
    std::string path() const { return dir.file("scene.json"); }
    // Saves the fixture's scene as saved.json under the name "saved" and parses it as
    // ordered_json, which keeps the keys in the order the exporter wrote them.
    ordered_json saved() {
        SceneExporter::saveScene(dir.file("saved.json"), "saved", solver, world);
        return ordered_json::parse(Testing::readText(dir.file("saved.json")));
    }
    // One triangle that rises 1 m per sample, sample n at n / 60 s.
    std::string risingArchive() {
        // The first pose, at(0), goes to open together with the object name and the face lists;
        // four more frames follow at 1/60 to 4/60 s, so three 1/60 s updates bring the collider to
        // the frame with y = 3.
        const std::string archive = dir.file("rising.abc");
        const auto at = [](double n) {
            return std::vector<Vector3d>{{0, n, 0}, {1, n, 0}, {0, n, 1}};
        };
        AlembicExporter exporter;
        EXPECT_TRUE(exporter.open(archive, {"body"}, at(0), {{0, 1, 2}}, {{0, 1, 2}}));
        for (int n = 1; n <= 4; ++n) {
            exporter.writeFrame(at(n), n / 60.0);
        }
        exporter.close();
        return archive;
    }
    // at() throws for a missing index, and dynamic_cast on a reference throws std::bad_cast for
    // another collider kind, so a scene built wrongly fails the test at the call.
    const MeshCollider& mesh(std::size_t index) const {
        return dynamic_cast<const MeshCollider&>(*world.colliders.at(index));
    }

    Testing::TempDir dir;
    Solver solver;
    World world;
};

// Returns a copy of points with every coordinate multiplied by factor, which is how a scale is
// expected to act on a mesh file.
std::vector<Vector3d> times(const std::vector<Vector3d>& points, double factor) {
    std::vector<Vector3d> scaled = points;
    for (Vector3d& p : scaled) {
        p *= factor;
    }
    return scaled;
}

// Keeps the keys in their stored order, so comparing the result with a vector checks the order the
// exporter writes as well as the set of keys.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Builds a scene with the fabric "poncho" and the collider "table" both read from kQuad, and the
// collider "body" read from the archive; scale is pasted in as raw JSON text, so all three entries
// carry exactly the given literal, such as 0.01 or 1.
std::string scaledScene(const std::string& archive, const std::string& scale) {
    return R"({"type": "scene", "fabrics": [{"name": "poncho", "type": "mesh", "path": ")" + kQuad +
           R"(", "material": null, "scale": )" + scale +
           R"(}], "colliders": [{"type": "mesh", "name": "table", "path": ")" + kQuad +
           R"(", "scale": )" + scale + R"(}, {"type": "mesh", "name": "body", "path": ")" +
           archive + R"(", "scale": )" + scale + "}]}";
}

// ---------------------------------------------------------------- units

TEST_F(SceneUnitsAndPinsTest, AScaleMultipliesAMeshFilesPositionsAtEveryTimeAndIsSavedBack) {
    // All three entries get 0.01: the particles and both colliders' local vertices must equal the
    // file positions times 0.01, the archive collider at its first pose.
    load(scaledScene(risingArchive(), "0.01"));
    std::vector<Vector3d> particles;
    for (const Particle& p : solver.particles) {
        particles.push_back(p.position);
    }
    EXPECT_EQ(particles, times(kQuadVertices, kCentimetres));
    EXPECT_EQ(mesh(0).getLocalVertices(), times(kQuadVertices, kCentimetres));
    const std::vector<Vector3d> rest{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(mesh(1).getLocalVertices(), times(rest, kCentimetres));
    // Three steps of 1/60 s reach the archive's third frame, where every vertex has y = 3 in the
    // file, so 0.03 m after scaling, while x and z keep their scaled rest values.
    for (int n = 1; n <= 3; ++n) {
        solver.update(world, 1.0 / 60.0);
    }
    std::vector<Vector3d> third = times(rest, kCentimetres);
    for (Vector3d& v : third) {
        v.y() = 3 * kCentimetres;
    }
    for (std::size_t i = 0; i < third.size(); ++i) {
        EXPECT_LT((mesh(1).getLocalVertices()[i] - third[i]).norm(), 1e-15) << i;
    }

    // The saved fabric lists scale between path and material, each collider between path and
    // friction, and the value written back is the 0.01 that was read.
    const ordered_json scene = saved();
    const ordered_json& fabric = scene["fabrics"][0];
    EXPECT_EQ(keysOf(fabric), (std::vector<std::string>{"name", "type", "path", "scale", "material",
                                                        "translation", "rotation"}));
    EXPECT_EQ(fabric["scale"], kCentimetres);
    for (const ordered_json& collider : scene["colliders"]) {
        EXPECT_EQ(keysOf(collider),
                  (std::vector<std::string>{"type", "path", "scale", "friction", "name"}));
        EXPECT_EQ(collider["scale"], kCentimetres);
    }
}

TEST_F(SceneUnitsAndPinsTest, AScaleOfOneIsNotWrittenSoTheFileStaysAsItWas) {
    // One archive serves both loads, so the two saved files can differ only through the scale
    // entries.
    const std::string archive = risingArchive();
    load(scaledScene(archive, "1"));
    const std::string withOne = saved().dump();
    Solver plainSolver;
    World plainWorld;
    // The same scene text with every ", "scale": 1" removed; the loop searches from the start
    // again after each erase and stops once none is left, here after three removals.
    std::string plain = scaledScene(archive, "1");
    for (std::size_t at; (at = plain.find(R"(, "scale": 1)")) != std::string::npos;) {
        plain.erase(at, std::string(R"(, "scale": 1)").size());
    }
    Testing::writeText(dir.file("plain.json"), plain);
    SceneLoader::loadScene(dir.file("plain.json"), plainSolver, plainWorld);
    SceneExporter::saveScene(dir.file("plain_saved.json"), "saved", plainSolver, plainWorld);
    // A scale of 1 saves exactly as a missing scale does, and no "scale" key appears anywhere in
    // the output.
    EXPECT_EQ(ordered_json::parse(Testing::readText(dir.file("plain_saved.json"))).dump(), withOne);
    EXPECT_EQ(withOne.find("scale"), std::string::npos);
}

// A scale literal given to all three entries, and whether the size warning must appear for it.
struct OversizedCase {
    const char* scale;
    bool warned;
};

class OversizedMesh : public SceneUnitsAndPinsTest,
                      public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedMesh, IsWarnedAboutWithItsSizeAndTheCentimetreScale) {
    const std::string archive = risingArchive();
    ::testing::internal::CaptureStdout();
    load(scaledScene(archive, GetParam().scale));
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The scale text doubles as the expected side length: the quad is 1 x 1 x 0 and the archive's
    // triangle 1 x 0 x 1, so a scale of 11 prints 11.00 on two axes; this only works for
    // whole-number literals.
    const std::string side = GetParam().scale;
    const std::string tail =
        " m, over 10 m on a side: positions are read as metres; for a file made in centimetres "
        "give its scene entry \"scale\": 0.01";
    for (const std::string& line :
         {"mesh " + kQuad + " is " + side + ".00 x " + side + ".00 x 0.00" + tail,
          "mesh " + archive + " is " + side + ".00 x 0.00 x " + side + ".00" + tail}) {
        // Each expected line is looked for anywhere in the captured output, and must be present
        // exactly when the case says warned.
        EXPECT_EQ(log.find(line) != std::string::npos, GetParam().warned) << log;
    }
    // The fabric and the OBJ collider read the same file: one line each, and the archive's.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), GetParam().warned ? 3 : 0) << log;
}

// Ten metres on a side is not over 10 m, so only the case with 11 warns; the tests are named
// side10 and side11.
INSTANTIATE_TEST_SUITE_P(Sides, OversizedMesh,
                         ::testing::Values(OversizedCase{"10", false}, OversizedCase{"11", true}),
                         [](const auto& info) { return std::string("side") + info.param.scale; });

struct BadScaleCase {
    const char* entry;  // "fabric" or "collider"
    // Raw JSON text pasted in unquoted as the scale, so a value written with quotes arrives as a
    // JSON string.
    const char* value;
};

class BadScale : public SceneUnitsAndPinsTest,
                 public ::testing::WithParamInterface<BadScaleCase> {};

TEST_P(BadScale, IsRefusedByNameAndAddsNothing) {
    const std::string value = GetParam().value;
    // One entry named "body" with the bad scale goes into either fabrics or colliders, and the
    // other list stays empty.
    const bool fabric = std::string(GetParam().entry) == "fabric";
    const std::string mesh = R"({"name": "body", "type": "mesh", "material": null, "path": ")" +
                             kQuad + R"(", "scale": )" + value + "}";
    Testing::writeText(path(), R"({"type": "scene", "fabrics": [)" + (fabric ? mesh : "") +
                                   R"(], "colliders": [)" + (fabric ? "" : mesh) + "]}");
    // The message names the entry kind and its name, and ends with the value as written in the
    // file, quotes included for a string.
    Testing::expectThrowWith<std::invalid_argument>(
        [&] { SceneLoader::loadScene(path(), solver, world); },
        "\"scale\" of " + std::string(GetParam().entry) +
            " \"body\" must be a number above 0 (0.01 reads a file made in centimetres as "
            "metres), not " +
            value);
    // The throw leaves the solver and world as constructed: no particles, cloths or colliders from
    // the refused entry.
    EXPECT_TRUE(solver.particles.empty());
    EXPECT_TRUE(world.cloths.empty());
    EXPECT_TRUE(world.colliders.empty());
}

// Zero, a negative, a number in a string, a boolean and null are all refused; the centimetre value
// written as a string fails like the rest because it is not a number.
INSTANTIATE_TEST_SUITE_P(
    Values, BadScale,
    ::testing::Values(BadScaleCase{"fabric", "0"}, BadScaleCase{"fabric", "\"0.01\""},
                      BadScaleCase{"collider", "-1"}, BadScaleCase{"collider", "true"},
                      BadScaleCase{"collider", "null"}),
    [](const auto& info) {
        // The index counts over the whole list, so the names run fabric_0, fabric_1, collider_2,
        // collider_3 and collider_4.
        return std::string(info.param.entry) + "_" + std::to_string(info.index);
    });

// ---------------------------------------------------------------- pins attached to a body

const std::string kPoncho =
    R"({"name": "poncho", "rows": 2, "cols": 2, "material": null,
        "pins": {"mode": "top_corners", "attach_to": "body"}})";

TEST_F(SceneUnitsAndPinsTest, APinSettingKeepsTheColliderItFollowsAndIsSavedWithIt) {
    // A sphere named "body" is a valid target, so the fabric's pin setting keeps that name.
    load(R"({"type": "scene", "fabrics": [)" + kPoncho +
         R"(], "colliders": [{"type": "sphere", "name": "body"}]})");
    EXPECT_EQ(world.cloths.at(0)->pin.getAttachTo(), "body");
    // The saved pins carry compliance 0.0 and threshold 0.1, which the scene never gave, ahead of
    // mode and attach_to.
    const ordered_json pins = saved()["fabrics"][0]["pins"];
    EXPECT_EQ(pins.dump(),
              R"({"compliance":0.0,"threshold":0.1,"mode":"top_corners","attach_to":"body"})");

    // Loading the file saved() just wrote restores the same target.
    Solver again;
    World againWorld;
    SceneLoader::loadScene(dir.file("saved.json"), again, againWorld);
    EXPECT_EQ(againWorld.cloths.at(0)->pin.getAttachTo(), "body");
}

// name is the test's name, colliders the JSON text of the colliders value, attachTo the JSON text
// that takes the place of "body" in kPoncho, and message the exact exception text.
struct UnknownTargetCase {
    const char* name;
    const char* colliders;
    const char* attachTo;
    const char* message;
};

class UnknownTarget : public SceneUnitsAndPinsTest,
                      public ::testing::WithParamInterface<UnknownTargetCase> {};

TEST_P(UnknownTarget, IsRefusedBeforeAnythingIsBuilt) {
    std::string poncho = kPoncho;
    // Replaces the first quoted "body", six characters with its quotes, which in kPoncho is the
    // attach_to value, by the case's raw text.
    poncho.replace(poncho.find(R"("body")"), 6, GetParam().attachTo);
    Testing::writeText(path(), R"({"type": "scene", "physics": {"substeps": 3}, "fabrics": [)" +
                                   poncho + R"(], "colliders": )" + GetParam().colliders + "}");
    Testing::expectThrowWith<std::invalid_argument>(
        [&] { SceneLoader::loadScene(path(), solver, world); }, GetParam().message);
    // The scene asks for 3 substeps; a solver still at the default count shows the target check
    // runs before the physics block is applied.
    EXPECT_EQ(solver.substeps, Solver().substeps);
    EXPECT_TRUE(solver.particles.empty());
    EXPECT_TRUE(world.cloths.empty());
    EXPECT_TRUE(world.colliders.empty());
}

// Misspelt lists every collider name in file order, including one with no type; NoColliders reads
// a null list as none; Ambiguous counts the colliders sharing the name; NotAName refuses a number
// and echoes it as written.
INSTANTIATE_TEST_SUITE_P(
    Names, UnknownTarget,
    ::testing::Values(
        UnknownTargetCase{"Misspelt", R"([{"type": "sphere", "name": "body"}, {"name": "ground"}])",
                          R"("bdy")",
                          R"(pins of fabric "poncho" attach to "bdy", which is not a collider )"
                          R"(of the scene (colliders: "body", "ground"))"},
        UnknownTargetCase{"NoColliders", "null", R"("body")",
                          R"(pins of fabric "poncho" attach to "body", which is not a )"
                          R"(collider of the scene (colliders: none))"},
        UnknownTargetCase{"Ambiguous", R"([{"type": "sphere", "name": "body"}, {"name": "body"}])",
                          R"("body")",
                          R"(pins of fabric "poncho" attach to "body", which names 2 )"
                          R"(colliders of the scene; give them different names)"},
        UnknownTargetCase{"NotAName", R"([{"name": "body"}])", "3",
                          R"(pins of fabric "poncho": "attach_to" must be a collider's name, )"
                          R"(not 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kavri
