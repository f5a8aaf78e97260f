/*
 * Tests a scene whose mesh collider comes from an Alembic archive sampled like a 24 fps shot that
 * starts at frame 1001. The fixture writes that archive, plus a scene that refers to it with a
 * "shot" block of fps, start, end and pre-roll; each test loads it into its own solver and world.
 * One test steps through the frames and checks that the collider sits on the archive's own sample
 * at each frame. Another checks how the shot and the substep count are saved, and that a reloaded
 * scene steps to the same bits. A parameterised test checks the warning printed when the shot
 * misses the animation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mesh_collider.h"
#include "io/alembic/alembic_archive_reader.h"
#include "io/alembic/archive_writer.h"
#include "io/alembic/poly_mesh_writer.h"
#include "io/alembic/xform_writer.h"
#include "io/alembic_vertex_source.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "tests/io/scene_test_support.h"

namespace Kavri {
namespace {

using Alembic::Point3f;

// Frames per second of the shot the archive imitates.
constexpr double kFps = 24.0;
// Frame of the archive's first sample; at 24 fps it lies at 1001/24 = 41.708 s.
constexpr int kFirstSample = 1001;
// Samples written, frames 1001 to 1019; the last lies at 1019/24 = 42.458 s.
constexpr int kSamples = 19;

// A triangle that moves by an uneven step each frame, sampled as a 3-D package writes a shot:
// 24 samples a second from frame 1001 (the archive holds 1001/24 and the step 1/24).
void writeShotArchive(const std::string& path) {
    Alembic::ArchiveWriter archive(path);
    // One time sampling, a step of 1/24 s starting at 1001/24 s, shared by the transform and the
    // mesh below it.
    const std::uint32_t ts = archive.addTimeSampling({1.0 / kFps, {kFirstSample / kFps}});
    Alembic::XformWriter xform(archive, archive.top(), "body_xform", ts);
    Alembic::PolyMeshWriter mesh(archive, xform.object(), "body_mesh", ts);
    const std::vector<std::int32_t> indices = {0, 2, 1};
    const std::vector<std::int32_t> counts = {3};
    for (int k = 0; k < kSamples; ++k) {
        // The square term and the sine give a different step from each sample to the next, and the
        // second vertex also rises by 0.1 per sample.
        const auto x = static_cast<float>(0.013 * k * k + 0.1 * std::sin(k));
        const std::vector<Point3f> points = {{x, 0, 0}, {x + 1, 0.1f * k, 0}, {x, 0, 1}};
        // Face indices and counts go with the first sample only; later samples pass empty lists
        // and give positions alone.
        mesh.schema().set({points, k == 0 ? indices : std::vector<std::int32_t>{},
                           k == 0 ? counts : std::vector<std::int32_t>{}});
    }
    // Closed in turn: the mesh first, then its parent transform, then the archive.
    mesh.close();
    xform.close();
    archive.close();
}

// The shot text is pasted in before "fabrics" as it stands, so it must end with a comma or be
// empty; the grid fabric sits at (50, 50, 50) and the only collider, "body", reads the archive.
std::string sceneText(const std::string& archive, const std::string& shot) {
    return R"({"type": "scene", "physics": {"substeps": 15, "iterations": 2},)" + shot +
           R"("fabrics": [{"type": "grid", "rows": 2, "cols": 2, "spacing": 0.1,
                           "translation": [50, 50, 50],
                           "material": {"density": 0.1, "compliance": {"structural": 1e-6}}}],
               "colliders": [{"type": "mesh", "name": "body", "path": ")" +
           archive + R"("}]})";
}

class ShotScene : public ::testing::Test {
protected:
    void SetUp() override {
        writeShotArchive(archive);
        // Shot frames 1001 to 1015 with 5 frames of pre-roll; the 15 substeps from sceneText are
        // per 1/60 s, as the save test shows.
        Testing::writeText(scene, sceneText(archive, R"("shot": {"fps": 24, "start": 1001,
                                                          "end": 1015, "preroll": 5},)"));
    }
    const MeshCollider& body() const {
        return dynamic_cast<const MeshCollider&>(*world.colliders.at(0));
    }

    Testing::TempDir dir;
    // Initialised from dir, which is declared above it and so is constructed first.
    std::string archive = dir.file("body.abc");
    std::string scene = dir.file("scene.json");
    Solver solver;
    World world;
};

TEST_F(ShotScene, TheBodyIsOnTheArchivesOwnSampleAtEveryFrame) {
    SceneLoader::loadScene(scene, solver, world);
    const AlembicArchiveReader reader(archive);
    const AnimatedMesh& mesh = reader.meshes().at(0);
    // At load, before any step, the collider already holds the first sample.
    EXPECT_EQ(body().getLocalVertices(), mesh.sample(0));
    bool blendsOffSamples = false;
    for (int i = 0; i < 20; ++i) {
        solver.update(world, 1.0 / kFps);
        const int frame = solver.getFrame();
        // Held at the shot's start through the pre-roll, then on each frame's own sample.
        const auto sample = static_cast<std::size_t>(std::max(0, frame - kFirstSample));
        // Exact equality: the frame picks the sample index, clamped to the last of the 19 samples,
        // with no blending between samples.
        ASSERT_EQ(body().getLocalVertices(),
                  mesh.sample(std::min<std::size_t>(sample, kSamples - 1)))
            << frame;
        // Records whether looking the pose up by the solver's time would have given something
        // other than that frame's sample on at least one frame.
        blendsOffSamples =
            blendsOffSamples || mesh.positions(solver.getTime()) !=
                                    mesh.sample(std::min<std::size_t>(sample, kSamples - 1));
    }
    // The frame times and the archive's sums of steps differ in the last bits: read as any
    // time is, some frames would blend two samples.
    EXPECT_TRUE(blendsOffSamples);
}

TEST_F(ShotScene, ASavedSceneKeepsTheShotAndTheSubstepsPerSixtieth) {
    SceneLoader::loadScene(scene, solver, world);
    // 15 substeps per 1/60 s make 37.5 per 1/24 s frame, rounded up to 38.
    ASSERT_EQ(solver.substeps, 38);
    const std::string saved = dir.file("saved.json");
    SceneExporter::saveScene(saved, "again", solver, world);
    const auto root = nlohmann::ordered_json::parse(Testing::readText(saved));
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.items()) {
        keys.push_back(key);
    }
    // Top-level keys in saved order, with shot between physics and fabrics.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "type", "name", "physics", "shot",
                                              "fabrics", "colliders"}));
    // fps is saved as a floating-point value; start, end and preroll as integers.
    EXPECT_EQ(root["shot"].dump(), R"({"fps":24.0,"start":1001,"end":1015,"preroll":5})");
    // Substeps go back out per 1/60 s, as they were read, not as the 38 per frame.
    EXPECT_EQ(root["physics"]["substeps"], 15);

    // Reloaded, it runs to the same bits.
    Solver again;
    World againWorld;
    // Stepped in turn with the original for 12 frames; the time and every particle position must
    // match exactly.
    SceneLoader::loadScene(saved, again, againWorld);
    for (int i = 0; i < 12; ++i) {
        solver.update(world, 1.0 / kFps);
        again.update(againWorld, 1.0 / kFps);
    }
    EXPECT_EQ(again.getTime(), solver.getTime());
    for (std::size_t p = 0; p < solver.particles.size(); ++p) {
        ASSERT_EQ(again.particles[p].position, solver.particles[p].position) << p;
    }

    // Substeps changed since: the smallest count per 1/60 s that gives at least as many.
    for (const auto& [perFrame, perSixtieth] :
         {std::pair{39, 16}, std::pair{38, 15}, std::pair{1, 1}, std::pair{0, 0}}) {
        // 39 per frame is 15.6 per 1/60 s, so 16, which gives 40 per frame; 38 is 15.2, and 15
        // already gives 38 back; 1 needs 1, and 0 stays 0.
        solver.setSubsteps(perFrame);
        SceneExporter::saveScene(saved, "again", solver, world);
        EXPECT_EQ(nlohmann::json::parse(Testing::readText(saved))["physics"]["substeps"],
                  perSixtieth)
            << perFrame;
    }
}

// shot is JSON text pasted before fabrics, ending with a comma, or empty for no shot.
struct WarningCase {
    const char* shot;
    const char* expected;  // empty: no warning
};

class MissedAnimationWarning : public ShotScene,
                               public ::testing::WithParamInterface<WarningCase> {};

TEST_P(MissedAnimationWarning, NamesTheColliderItsTimesAndTheShot) {
    // Overwrites the scene SetUp wrote, putting the case's shot in place of the fixture's.
    Testing::writeText(scene, sceneText(archive, GetParam().shot));
    testing::internal::CaptureStdout();
    SceneLoader::loadScene(scene, solver, world);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string expected = GetParam().expected;
    if (expected.empty()) {
        EXPECT_EQ(printed, "");
    } else {
        // The whole output must be this one warning line, wrapped as the logger writes warnings.
        EXPECT_EQ(printed, "\x1b[33m[Kavri][WARN] " + expected + "\x1b[0m\n");
    }
}

// With no shot the solver starts at 0 s, long before the animation's 1001/24 to 1019/24 s, and the
// warning suggests the archive's frames. A shot from 1001 with pre-roll, or one ending at 1001,
// touches the animation and prints nothing. A shot from 2001 starts at 2001/24 = 83.375 s, after
// the last sample, so the body holds its last pose.
INSTANTIATE_TEST_SUITE_P(
    ShotScene, MissedAnimationWarning,
    ::testing::Values(
        WarningCase{"",
                    "collider \"body\" animates from 41.708 s to 42.458 s but the solver's time "
                    "is 0.000 s: it stands still until 41.708 s; add \"shot\": {\"fps\": 24, "
                    "\"start\": 1001, \"end\": 1019} to run on the animation's frames"},
        WarningCase{R"("shot": {"fps": 24, "start": 1001, "end": 1072, "preroll": 24},)", ""},
        WarningCase{R"("shot": {"fps": 24, "start": 990, "end": 1001},)", ""},
        WarningCase{R"("shot": {"fps": 24, "start": 2001, "end": 2072},)",
                    "collider \"body\" animates from 41.708 s to 42.458 s but the solver's time "
                    "is 83.375 s and the shot runs from 83.375 s to 86.333 s: it holds its last "
                    "pose throughout; set the shot to the animation's frames, as \"shot\": "
                    "{\"fps\": 24, \"start\": 1001, \"end\": 1019}"}));

}  // namespace
}  // namespace Kavri
