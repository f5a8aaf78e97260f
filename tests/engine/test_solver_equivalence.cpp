// Guards the solver's speed work: after 30 frames of a small scene every particle position
// must equal, bit for bit, the one recorded in tests/data/equivalence_reference.bin, with one
// thread and with eight (the batches do not depend on the thread count, and the scene has no
// force that adds atomically from several threads).
//
// The scene: two 40 x 40 grid cloths, 2 m wide, laid 0.015 m apart (closer than the 0.02 m
// thickness, so self-contacts happen from the first substep), each pinned at two corners,
// with a closed cube under a volume constraint on top, falling under gravity onto a sphere
// above a ground plane. Its largest colour batches are big enough to run in parallel. It is
// run with the solver's own hash table and with a crowded one of 101 buckets, where a query
// walks far particles and reports many neighbours twice.
//
// Regenerate the reference only when the results are meant to change:
//   engine_tests --gtest_also_run_disabled_tests
//       --gtest_filter='SolverEquivalenceReference.DISABLED_Regenerate'
// File layout, per case in table order: the particle count (uint32), then x, y, z of every
// particle (float64), all little-endian.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"
#include "scene_builders/volume_cube.h"

namespace Kavri {
namespace {

const std::string kReferencePath = std::string(KAVRI_TEST_DATA_DIR) + "/equivalence_reference.bin";
constexpr int kGrid = 40;
constexpr double kLayerGap = 0.015;
constexpr int kFrames = 30;

struct EquivalenceCase {
    const char* name;
    int tableSize;
};

constexpr EquivalenceCase kCases[] = {{"solver table", 10007}, {"crowded table", 101}};

struct Scene {
    Solver solver;
    World world;
};

void build(Scene& scene, const EquivalenceCase& c) {
    scene.solver.spatialHash = SpatialHash(c.tableSize, 0.08);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    scene.world.addSphereCollider(Vector3d(0.0, 0.6, 0.0), 0.5, 0.3, "ball");
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    const Quaterniond flat(Eigen::AngleAxisd(-std::numbers::pi / 2, Vector3d::UnitX()));
    for (double height : {1.2, 1.2 + kLayerGap}) {
        SceneBuilders::addPinnedGridCloth(scene.solver, scene.world, "layer", kGrid,
                                          2.0 / (kGrid - 1), Vector3d(-1.0, height, -1.0), flat);
    }
    SceneBuilders::addVolumeCube(scene.solver, scene.world, 0.3, Vector3d(-0.15, 1.25, -0.15));
}

std::vector<Vector3d> simulate(const EquivalenceCase& c, int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Scene scene;
    build(scene, c);
    for (int f = 0; f < kFrames; ++f) {
        scene.solver.update(scene.world, 1.0 / 60.0);
    }
    omp_set_num_threads(before);
    std::vector<Vector3d> positions;
    for (const Particle& p : scene.solver.particles) {
        positions.push_back(p.position);
    }
    return positions;
}

std::vector<std::vector<Vector3d>> readReference() {
    std::ifstream in(kReferencePath, std::ios::binary);
    std::vector<std::vector<Vector3d>> cases;
    for (std::size_t k = 0; k < std::size(kCases); ++k) {
        std::uint32_t count = 0;
        in.read(reinterpret_cast<char*>(&count), sizeof count);
        std::vector<Vector3d> positions(in ? count : 0);
        for (Vector3d& p : positions) {
            in.read(reinterpret_cast<char*>(p.data()), 3 * sizeof(double));
        }
        if (!in) {
            ADD_FAILURE() << "cannot read case " << k << " of " << kReferencePath;
            return {};
        }
        cases.push_back(std::move(positions));
    }
    return cases;
}

std::string hex(const Vector3d& p) {
    char text[128];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", p.x(), p.y(), p.z());
    return text;
}

class SolverEquivalence : public testing::TestWithParam<int> {};

TEST_P(SolverEquivalence, PositionsAfter30FramesMatchTheReferenceBitForBit) {
    const auto reference = readReference();
    ASSERT_EQ(reference.size(), std::size(kCases));
    for (std::size_t k = 0; k < std::size(kCases); ++k) {
        SCOPED_TRACE(kCases[k].name);
        const std::vector<Vector3d> positions = simulate(kCases[k], GetParam());
        ASSERT_EQ(positions.size(), reference[k].size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ASSERT_EQ(std::memcmp(positions[i].data(), reference[k][i].data(), 3 * sizeof(double)),
                      0)
                << "particle " << i << ": " << hex(positions[i]) << ", recorded "
                << hex(reference[k][i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, SolverEquivalence, testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "threads"; });

// The layers start closer than the thickness, so the scene only means something if the
// self-collision pass separates them in the first frame.
TEST(SolverEquivalenceScene, LayersAreSeparatedBySelfContacts) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    Scene scene;
    build(scene, kCases[0]);
    const int middle = (kGrid / 2) * kGrid + kGrid / 2;
    const int above = kGrid * kGrid + middle;
    scene.solver.update(scene.world, 1.0 / 60.0);
    omp_set_num_threads(before);
    const auto& p = scene.solver.particles;
    EXPECT_GT((p[above].position - p[middle].position).norm(), 0.99 * scene.world.thickness);
    for (const Particle& particle : p) {
        ASSERT_TRUE(particle.position.allFinite());
    }
}

TEST(SolverEquivalenceReference, DISABLED_Regenerate) {
    std::ofstream out(kReferencePath, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << kReferencePath;
    for (const EquivalenceCase& c : kCases) {
        const std::vector<Vector3d> positions = simulate(c, 1);
        const auto count = static_cast<std::uint32_t>(positions.size());
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
        for (const Vector3d& p : positions) {
            out.write(reinterpret_cast<const char*>(p.data()), 3 * sizeof(double));
        }
    }
    ASSERT_TRUE(out);
}

}  // namespace
}  // namespace Kavri
