// Colliders resolve each particle on its own, so a team of threads must leave every
// particle exactly as one thread walking them in index order does.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "engine/capsule_collider.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"

namespace Kavri {
namespace {

struct ShapeCase {
    const char* name;
    // name labels the test instance through the lambda at the end and through PrintTo. make builds
    // a fresh collider for each run.
    std::function<std::unique_ptr<Collider>()> make;
};

// googletest calls this to print the parameter in failure messages.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Particle> cloudAround(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(-0.7, 0.7);
    std::vector<Particle> particles;
    for (int i = 0; i < 5000; ++i) {
        Particle p(Vector3d(at(random), at(random), at(random)));
        // The offset from oldPosition gives each particle a small velocity of its own.
        p.oldPosition = p.position + 0.01 * Vector3d(at(random), at(random), at(random));
        particles.push_back(p);
    }
    return particles;
}

// particles is taken by value, so each run resolves its own copy of the same start.
std::vector<Particle> resolveWith(int threads, Collider& collider,
                                  std::vector<Particle> particles) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    collider.resolve(particles, 1.0 / 900.0, 0.02);
    omp_set_num_threads(before);
    return particles;
}

class ColliderThreads : public testing::TestWithParam<ShapeCase> {};

TEST_P(ColliderThreads, ResolveMatchesOneThreadBitForBit) {
    const std::unique_ptr<Collider> collider = GetParam().make();
    // A moving pose, so the velocity terms of the response take part.
    collider->transform(Vector3d(0.01, -0.02, 0.005),
                        Quaterniond(Eigen::AngleAxisd(0.01, Vector3d::UnitZ())));
    const std::vector<Particle> start = cloudAround(3);
    const std::vector<Particle> alone = resolveWith(1, *collider, start);
    const std::vector<Particle> team = resolveWith(8, *collider, start);
    int moved = 0;
    for (std::size_t i = 0; i < start.size(); ++i) {
        // memcmp rather than ==: every byte must match, so values that compare equal but differ in
        // bits, such as -0.0 and 0.0, fail here.
        ASSERT_EQ(std::memcmp(&alone[i], &team[i], sizeof(Particle)), 0) << "particle " << i;
        moved += alone[i].position != start[i].position;
    }
    // Without enough contacts, matching results would say little about the threads.
    EXPECT_GT(moved, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ColliderThreads,
    testing::Values(
        ShapeCase{"plane",
                  [] {
                      // The plane passes through (0, -0.2, 0), with its normal (0.1, 1, 0)
                      // slightly tilted from +y.
                      return std::make_unique<PlaneCollider>(Vector3d(0, -0.2, 0),
                                                             Vector3d(0.1, 1, 0), 0.4);
                  }},
        ShapeCase{"sphere",
                  [] { return std::make_unique<SphereCollider>(Vector3d::Zero(), 0.4, 0.4); }},
        ShapeCase{"capsule",
                  [] {
                      return std::make_unique<CapsuleCollider>(0.2, Vector3d(-0.3, 0, 0),
                                                               Vector3d(0.3, 0.1, 0), 0.4);
                  }},
        ShapeCase{
            "mesh",
            [] {
                // An open box of two squares: an uneven surface with edges.
                const std::vector<Vector3d> v{{-0.5, 0, -0.5}, {0.5, 0, -0.5},   {0.5, 0, 0.5},
                                              {-0.5, 0, 0.5},  {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}};
                // The first two triangles are the floor at y=0. The last two are a wall at z=0.5
                // rising to y=0.5, folded at a right angle along the edge between vertices 3 and
                // 2.
                const std::vector<std::array<int, 3>> t{{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 4}};
                return std::make_unique<MeshCollider>(v, t, 0.4);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kavri
