/*
 * Tests that unrecognised keys in material, physics and scene JSON are each reported once, with
 * their place in the document and, where one is close, the nearest known key. A parameterised
 * suite passes raw JSON text straight to the three UnknownKeys warners and compares the captured
 * warning lines in order. The ReaderWarnings fixture writes files into a temporary directory and
 * reads them through ConfigLoader and SceneLoader. It checks that a misspelt key reads as absent,
 * that its warning comes before any read error, and that saved and shipped files read with no
 * output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/config_loader.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "io/unknown_keys.h"
#include "scene_test_support.h"

namespace Kavri {
namespace {

using Testing::CapturedOut;
using Strings = std::vector<std::string>;

// Chooses which of the three warners a case is run through.
enum class Kind { Material, Physics, Scene };

// One parameter: the JSON text to parse and the exact warning lines expected, in order; an empty
// list means the warner must stay silent.
struct KeyCase {
    Kind kind;
    const char* text;
    Strings warnings;
};

// gtest calls this to name a failing parameter, so a failure shows the case's JSON text.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.text;
}

class UnknownKeyWarnings : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UnknownKeyWarnings, NameEachUnknownKeyOnceWithItsPlaceAndNearestKnownKey) {
    const KeyCase& c = GetParam();
    const json document = json::parse(c.text);
    // Output is captured only while out is in scope, so it must be created before the warner runs.
    CapturedOut out;
    switch (c.kind) {
        case Kind::Material:
            UnknownKeys::warnMaterial(document, "silk.json");
            break;
        case Kind::Physics:
            UnknownKeys::warnPhysics(document, "fast.json");
            break;
        case Kind::Scene:
            UnknownKeys::warnScene(document, "scenes/a.json");
            break;
    }
    // Vector equality compares order too. The expected lines follow the object's key order, which
    // is alphabetical for nlohmann::json, so "colour" comes before "complaince" and colliders.a
    // before colliders.b.
    EXPECT_EQ(out.warnings(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownKeyWarnings,
    ::testing::Values(
        KeyCase{Kind::Material,
                R"({"densty": 0.3, "compliance": {}})",
                {R"(unknown key "densty" in silk.json, ignored (did you mean "density"?))"}},
        KeyCase{Kind::Material,
                R"({"version": "2.0", "type": "material", "name": "Silk", "density": 0.07,
                    "compliance": {"structural": 2e-06, "shear": 5e-06, "bending": 0.05}})",
                {}},
        KeyCase{
            Kind::Material,
            R"({"complaince": {}, "colour": "red", "compliance": {"bend": 1, "shaer": 1}})",
            {R"(unknown key "colour" in silk.json, ignored)",
             R"(unknown key "complaince" in silk.json, ignored (did you mean "compliance"?))",
             R"(unknown key "bend" at compliance in silk.json, ignored)",
             R"(unknown key "shaer" at compliance in silk.json, ignored (did you mean "shear"?))"}},
        // A document the reader refuses, or one it can't look into, is its error's business.
        KeyCase{Kind::Material, R"({"type": "physics", "densty": 1})", {}},
        KeyCase{Kind::Material, "[{\"densty\": 1}]", {}},
        KeyCase{Kind::Material,
                R"({"compliance": 5, "Density": 1})",
                {R"(unknown key "Density" in silk.json, ignored (did you mean "density"?))"}},
        KeyCase{
            Kind::Physics,
            R"({"substep": 3, "collision": {"thicknes": 0.1},
                    "environment": {"air density": 1, "wind": [0, 0, 0]}})",
            {R"(unknown key "substep" in fast.json, ignored (did you mean "substeps"?))",
             R"(unknown key "thicknes" at collision in fast.json, ignored (did you mean "thickness"?))",
             R"(unknown key "air density" at environment in fast.json, ignored (did you mean "air_density"?))"}},
        KeyCase{Kind::Physics,
                R"({"version": "2.0", "type": "physics", "name": "n", "substeps": 1,
                    "iterations": 1, "gravity": [0, 0, 0], "collision": {"thickness": 1},
                    "environment": {"wind": [0, 0, 0], "air_density": 1}})",
                {}},
        KeyCase{Kind::Physics, R"({"type": "scene", "substep": 3})", {}},
        KeyCase{
            Kind::Scene,
            R"({"type": "scene", "nmae": "x",
                    "physics": {"iteration": 2, "environment": 3},
                    "fabrics": [5, {"rosw": 2, "material": {"densty": 1, "compliance": {"shaer": 1}},
                                    "pins": {"mdoe": "by_height"}}],
                    "colliders": {"b": {"type": "sphere", "centre": [0, 0, 0]}, "a": {"raduis": 1}}})",
            {R"(unknown key "nmae" in scenes/a.json, ignored (did you mean "name"?))",
             R"(unknown key "iteration" at physics in scenes/a.json, ignored (did you mean "iterations"?))",
             R"(unknown key "rosw" at fabrics[1] in scenes/a.json, ignored (did you mean "rows"?))",
             R"(unknown key "densty" at fabrics[1].material in scenes/a.json, ignored (did you mean "density"?))",
             R"(unknown key "shaer" at fabrics[1].material.compliance in scenes/a.json, ignored (did you mean "shear"?))",
             R"(unknown key "mdoe" at fabrics[1].pins in scenes/a.json, ignored (did you mean "mode"?))",
             R"(unknown key "raduis" at colliders.a in scenes/a.json, ignored (did you mean "radius"?))",
             R"(unknown key "centre" at colliders.b in scenes/a.json, ignored (did you mean "center"?))"}},
        // Presets written inline keep every key of their files.
        KeyCase{Kind::Scene,
                R"({"version": "2.0", "type": "scene", "name": "s",
                    "physics": {"version": "2.0", "type": "physics", "name": "p"},
                    "fabrics": [{"name": "f", "type": "mesh", "path": "m.obj", "rows": 1,
                                 "cols": 1, "spacing": 1, "translation": [0, 0, 0],
                                 "rotation": [0, 0, 0, 1], "material": {"version": "2.0",
                                 "type": "material", "name": "m", "density": 1,
                                 "compliance": {}},
                                 "pins": {"compliance": 0, "threshold": 0, "mode": "none"}}],
                    "colliders": [{"type": "capsule", "origin": [0, 0, 0], "normal": [0, 1, 0],
                                   "center": [0, 0, 0], "start": [0, 0, 0], "end": [0, 1, 0],
                                   "radius": 1, "path": "", "friction": 0, "name": "c"}]})",
                {}},
        KeyCase{Kind::Scene, R"({"type": "material", "fabrics": [], "nmae": 1})", {}},
        KeyCase{Kind::Scene, R"({"fabrics": [], "nmae": 1})", {}},
        KeyCase{Kind::Scene,
                "{\"type\": \"scene\", \"fabrics\": null, \"a\\\"b\\n\": 1}",
                {R"(unknown key "a\"b\n" in scenes/a.json, ignored)"}}));

// ---------------------------------------------------------------- through the readers

class ReaderWarnings : public ::testing::Test {
protected:
    // Returns the full path because the readers put the path, exactly as given, into every
    // warning.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        Testing::writeText(path, text);
        return path;
    }
    Testing::TempDir dir;
};

// Each reader warns once per unknown key and reads the rest as before: the misspelt key
// counts as absent.
TEST_F(ReaderWarnings, AMisspeltKeyIsNamedOnceAndReadsAsAbsent) {
    const std::string material = write("silk.json", R"({"densty": 0.3, "compliance": {}})");
    // A density of 0.5 is set before loading, so the later check for 0.1 shows the misspelt key
    // was treated as absent rather than leaving the old value in place.
    ClothMaterial silk(0.5, 0, 0, 0);
    {
        CapturedOut out;
        ConfigLoader::loadMaterial(material, silk);
        // The message names the file by the path that was passed in, not by its bare name.
        EXPECT_EQ(out.warnings(), Strings{"unknown key \"densty\" in " + material +
                                          ", ignored (did you mean \"density\"?)"});
    }
    EXPECT_EQ(silk.density, 0.1);

    const std::string physics = write("fast.json", R"({"substep": 3})");
    Solver solver;
    World world;
    {
        CapturedOut out;
        ConfigLoader::loadPhysics(physics, solver, world);
        // Only the count is checked here; the suite above pins the exact wording.
        EXPECT_EQ(out.warnings().size(), 1u);
    }
    // The file asked for 3 substeps under a misspelt key, so the solver ends up with 10 instead.
    EXPECT_EQ(solver.substeps, 10);

    const std::string scene =
        write("scene.json", R"({"type": "scene", "fabrics": [{"rosw": 3, "material": null}]})");
    {
        CapturedOut out;
        SceneLoader::loadScene(scene, solver, world);
        const SceneHeader header = SceneLoader::getSceneHeader(scene);
        // The header read reports 0 rows for the misspelt key, while the loaded cloth below ends
        // up with 10.
        EXPECT_EQ(header.fabrics.at(0).rows, 0);
        const std::string line =
            "unknown key \"rosw\" at fabrics[0] in " + scene + ", ignored (did you mean \"rows\"?)";
        // loadScene and getSceneHeader each parse the file, so the same line appears twice.
        EXPECT_EQ(out.warnings(), (Strings{line, line}));  // one per read
    }
    EXPECT_EQ(world.cloths.at(0)->rows, 10);
}

// The warning comes before the reader's error, so a misspelt required key is named.
TEST_F(ReaderWarnings, AMisspeltRequiredKeyIsNamedBeforeTheError) {
    // The required "compliance" is present only under a misspelt name, so loading must fail.
    const std::string path = write("m.json", R"({"complaince": {}})");
    ClothMaterial material;
    CapturedOut out;
    // expectEnd takes the kind of failure and its message. The message here is nlohmann::json's
    // own missing-key error, raised by the reader after the warning pass.
    Testing::expectEnd([&] { ConfigLoader::loadMaterial(path, material); }, Testing::Ends::Json,
                       "[json.exception.out_of_range.403] key 'compliance' not found");
    // The warning was captured even though the load ended in an exception, which shows it was
    // written first.
    EXPECT_EQ(out.warnings(), Strings{"unknown key \"complaince\" in " + path +
                                      ", ignored (did you mean \"compliance\"?)"});
}

// What the project writes, and what it ships, reads back without a word.
TEST_F(ReaderWarnings, WrittenFilesReadBackSilently) {
    Solver solver;
    World world;
    // A shipped scene with every collider kind and both cloth kinds, so the save calls below write
    // every field the writers produce.
    SceneLoader::loadScene(std::string(KAVRI_TEST_DATA_DIR) + "/scene_full.json", solver, world);
    ASSERT_EQ(world.colliders.size(), 4u);  // every kind, a grid and a mesh cloth, both pinned
    // Saving happens before out exists, so any output from the writers is not checked.
    ConfigLoader::saveMaterial(dir.file("m.json"), *world.cloths[0]->material, "m");
    ConfigLoader::savePhysics(dir.file("p.json"), solver, world, "p");
    SceneExporter::saveScene(dir.file("s.json"), "s", solver, world);

    CapturedOut out;
    ClothMaterial material;
    ConfigLoader::loadMaterial(dir.file("m.json"), material);
    Solver solver2;
    World world2;
    ConfigLoader::loadPhysics(dir.file("p.json"), solver2, world2);
    SceneLoader::loadScene(dir.file("s.json"), solver2, world2);
    SceneLoader::getSceneHeader(dir.file("s.json"));
    EXPECT_EQ(world2.colliders.size(), 4u);
    // This checks the whole captured text, not just the warnings, so any output from the second
    // read fails the test.
    EXPECT_EQ(out.text(), "");
}

TEST_F(ReaderWarnings, ShippedPresetsAndScenesReadSilently) {
    std::size_t files = 0;
    CapturedOut out;
    // The path is relative, so this depends on the test running from the directory that holds
    // data.
    for (const auto& entry : std::filesystem::recursive_directory_iterator("data")) {
        const std::string path = entry.path().string();
        // Each entry is kept only if it has the .json extension and lies outside data/sweeps.
        if (entry.path().extension() != ".json" || path.starts_with("data/sweeps")) {
            continue;  // a sweep file is read by examples/sweep.py, not by these readers
        }
        ++files;
        // A file without a "type" reads as "", which falls through to the scene branch and fails
        // the ASSERT there.
        const std::string type = JsonFile::read(path).value("type", "");
        if (type == "material") {
            ClothMaterial material;
            ConfigLoader::loadMaterial(path, material);
        } else if (type == "physics") {
            Solver solver;
            World world;
            ConfigLoader::loadPhysics(path, solver, world);
        } else {
            // ASSERT stops the test at the first file whose type is none of the three, and the
            // stream names that file.
            ASSERT_EQ(type, "scene") << path;
            Solver solver;
            World world;
            SceneLoader::loadScene(path, solver, world);
            SceneLoader::getSceneHeader(path);
        }
    }
    // Guards against a pass that saw no files at all, for example when run from the wrong
    // directory, which would otherwise leave out.text() empty.
    EXPECT_GE(files, 4u);
    EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace Kavri
