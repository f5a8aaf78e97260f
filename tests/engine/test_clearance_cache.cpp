#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/clearance_cache.h"
#include "engine/lerped_vertices.h"
#include "engine/mesh_collider.h"

namespace Kavri {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct BallCase {
    const char* name;
    Vector3d at;          // where the particle is when asked
    int movedPart;        // which part of the mesh moved after the ball was made
    double moved;         // and how far
    bool forget;          // whether the cache forgot its balls
    double clearSquared;  // the ball: clear of part 0 by the root of this around the origin
    bool clear;
    int unknownPart = -1;  // a part whose clearance is not known (NaN)
};

void PrintTo(const BallCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearanceBall : public testing::TestWithParam<BallCase> {};

// A ball clear of part 0 by 1 and of the others by 3 around the origin, and a reach of 0.25:
// a particle is clear while its move and a part's move together stay below that part's
// clearance less the reach.
TEST_P(ClearanceBall, HoldsWhileTheMovesStayInsideIt) {
    const BallCase& c = GetParam();
    ClearanceCache cache;
    cache.resize(2);
    cache.startPass(0.25, 1.0);
    ClearanceCache::PerPart clear;
    clear.fill(9.0);
    clear[0] = c.clearSquared;
    if (c.unknownPart >= 0) {
        clear[c.unknownPart] = kNaN;
    }
    cache.remember(1, Vector3d::Zero(), clear);
    ClearanceCache::PerPart moved{};
    moved[c.movedPart] = c.moved;
    cache.meshMoved(moved);
    if (c.forget) {
        cache.forget();
    }
    cache.startPass(0.25, 1.0);
    EXPECT_EQ(cache.clearOf(1, c.at), c.clear);
    EXPECT_FALSE(cache.clearOf(0, c.at)) << "a particle without a ball";
}

const BallCase kBalls[] = {
    {"still", {0, 0, 0}, 0, 0.0, false, 1.0, true},
    {"moved_within", {0.7, 0, 0}, 0, 0.0, false, 1.0, true},
    {"moved_to_the_reach", {0.75, 0, 0}, 0, 0.0, false, 1.0, false},
    {"near_part_moved_within", {0.3, 0, 0}, 0, 0.4, false, 1.0, true},
    {"both_moved_too_far", {0.4, 0, 0}, 0, 0.4, false, 1.0, false},
    {"far_part_moved_within", {0.4, 0, 0}, 5, 2.0, false, 1.0, true},
    {"far_part_moved_too_far", {0.4, 0, 0}, 5, 2.4, false, 1.0, false},
    {"forgotten", {0, 0, 0}, 0, 0.0, true, 1.0, false},
    {"particle_not_finite", {kNaN, 0, 0}, 0, 0.0, false, 1.0, false},
    {"clearance_not_known", {0, 0, 0}, 0, 0.0, false, kNaN, false},
    {"far_clearance_not_known", {0, 0, 0}, 0, 0.0, false, 1.0, false, 5},
    {"no_clearance", {0, 0, 0}, 0, 0.0, false, 0.0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClearanceBall, testing::ValuesIn(kBalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClearanceCache, AResizeForgetsEveryBall) {
    ClearanceCache cache;
    cache.resize(1);
    cache.startPass(0.0, 1.0);
    ClearanceCache::PerPart clear;
    clear.fill(1.0);
    cache.remember(0, Vector3d::Zero(), clear);
    ASSERT_TRUE(cache.clearOf(0, Vector3d::Zero()));
    cache.resize(2);
    EXPECT_FALSE(cache.clearOf(0, Vector3d::Zero()));
}

// A rippling sheet of 9 x 9 vertices over [-1, 1]^2 in the x-z plane, its ripple `phase` on.
std::vector<Vector3d> rippledSheet(double phase, double height) {
    std::vector<Vector3d> vertices;
    for (int j = 0; j < 9; ++j) {
        for (int i = 0; i < 9; ++i) {
            const double x = -1.0 + 0.25 * i;
            const double z = -1.0 + 0.25 * j;
            vertices.emplace_back(x, height * std::sin(3.0 * x + phase) * std::cos(2.0 * z), z);
        }
    }
    return vertices;
}

std::vector<std::array<int, 3>> sheetTriangles() {
    std::vector<std::array<int, 3>> triangles;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            const int a = j * 9 + i;
            triangles.push_back({a, a + 9, a + 1});
            triangles.push_back({a + 1, a + 9, a + 10});
        }
    }
    return triangles;
}

constexpr double kThickness = 0.05;
constexpr double kDt = 1.0 / 600.0;

// Particles around the sheet, from touching it to well clear, moved a little every substep
// and now and then far, as a script or a fast cloth might.
class WanderingParticles {
public:
    explicit WanderingParticles(int count) : random(11) {
        std::uniform_real_distribution<double> across(-1.2, 1.2);
        std::uniform_real_distribution<double> height(-0.4, 0.4);
        for (int i = 0; i < count; ++i) {
            particles.emplace_back(Vector3d(across(random), height(random), across(random)));
        }
    }

    void wander() {
        std::uniform_real_distribution<double> step(-0.6 * kThickness, 0.6 * kThickness);
        std::uniform_real_distribution<double> jump(-0.5, 0.5);
        std::uniform_int_distribution<int> which(0, 19);
        for (Particle& p : particles) {
            p.position += which(random) == 0 ? Vector3d(jump(random), jump(random), jump(random))
                                             : Vector3d(step(random), step(random), step(random));
        }
    }

    std::vector<Particle> particles;

private:
    std::mt19937 random;
};

// Moves the particles on and resolves them with `kept`, and a copy of them with a collider made
// afresh at `vertices`, which searches for every particle; returns the copy.
std::vector<Particle> resolveBeside(WanderingParticles& wandering, MeshCollider& kept,
                                    const std::vector<Vector3d>& vertices) {
    wandering.wander();
    std::vector<Particle> fresh = wandering.particles;
    kept.resolve(wandering.particles, kDt, kThickness);
    MeshCollider(vertices, sheetTriangles(), 0.4).resolve(fresh, kDt, kThickness);
    return fresh;
}

// A collider keeps what its searches showed between substeps; one made afresh for each
// substep searches for every particle. Both must move every particle alike.
TEST(MeshColliderClearance, StillMeshGivesWhatASearchForEveryParticleGives) {
    const std::vector<Vector3d> vertices = rippledSheet(0.0, 0.2);
    MeshCollider kept(vertices, sheetTriangles(), 0.4);
    WanderingParticles wandering(400);
    for (int substep = 0; substep < 60; ++substep) {
        const std::vector<Particle> fresh = resolveBeside(wandering, kept, vertices);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(wandering.particles[i].position, fresh[i].position)
                << "substep " << substep << " particle " << i;
            ASSERT_EQ(wandering.particles[i].oldPosition, fresh[i].oldPosition);
        }
    }
}

// How a deforming sheet looks at update u: all of it rippling several thicknesses per
// update, or one corner swinging up and down fast while the rest lies still (so that one part
// of the tree moves much more than the others).
struct DeformCase {
    const char* name;
    std::vector<Vector3d> (*shape)(int update);
};

void PrintTo(const DeformCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Vector3d> ripple(int update) {
    return rippledSheet(0.7 * update, 0.2 + 0.05 * update);
}

std::vector<Vector3d> swingingCorner(int update) {
    std::vector<Vector3d> vertices = rippledSheet(0.0, 0.1);
    for (Vector3d& v : vertices) {
        if (v.x() > 0.4 && v.z() > 0.4) {
            v.y() += 0.8 * std::sin(0.9 * update) * (v.x() - 0.4) * (v.z() - 0.4) / 0.36;
        }
    }
    return vertices;
}

class MeshColliderDeforming : public testing::TestWithParam<DeformCase> {};

// The same for a deforming sheet, searched in its own frame: a collider that stands still at
// each part's vertices pushes every particle to the same place (its response lacks the skin's
// velocity, so only the positions compare).
TEST_P(MeshColliderDeforming, GivesWhatASearchForEveryParticleGives) {
    constexpr int kParts = 5;
    std::vector<Vector3d> rest = GetParam().shape(0);
    MeshCollider moving(rest, sheetTriangles(), 0.4);
    WanderingParticles wandering(400);
    for (int update = 1; update <= 8; ++update) {
        const std::vector<Vector3d> given = GetParam().shape(update);
        moving.deform(given);
        moving.beginTravel(kParts, kDt);
        for (int part = 1; part <= kParts; ++part) {
            moving.travelTo(part);
            const LerpedVertices now{
                &rest, &given, static_cast<double>(part) / kParts,
                part == kParts ? LerpedVertices::Where::kEnd : LerpedVertices::Where::kBetween};
            std::vector<Vector3d> there(rest.size());
            for (std::size_t v = 0; v < there.size(); ++v) {
                there[v] = now[v];
            }
            const std::vector<Particle> fresh = resolveBeside(wandering, moving, there);
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                ASSERT_EQ(wandering.particles[i].position, fresh[i].position)
                    << "update " << update << " part " << part << " particle " << i;
            }
        }
        moving.endTravel();
        rest = given;
    }
}

const DeformCase kDeforms[] = {{"ripple", ripple}, {"swinging_corner", swingingCorner}};

INSTANTIATE_TEST_SUITE_P(Shapes, MeshColliderDeforming, testing::ValuesIn(kDeforms),
                         [](const auto& info) { return std::string(info.param.name); });

// A mesh put back as a snapshot jumps without travelling: a particle that was clear of it
// must be pushed when the mesh lands on it, whether the mesh is searched in the world (at
// rest) or in its own frame (on its way to a new pose).
class MeshColliderRestored : public testing::TestWithParam<bool> {};

TEST_P(MeshColliderRestored, IsSearchedAfresh) {
    const bool moving = GetParam();
    const std::vector<Vector3d> flat = rippledSheet(0.0, 0.0);
    std::vector<Vector3d> lifted = flat;
    for (Vector3d& v : lifted) {
        v.y() += 0.5;
    }
    MeshCollider mesh(flat, sheetTriangles(), 0.4);
    std::vector<Particle> particles{Particle(Vector3d(0.1, 0.49, 0.1))};
    auto update = [&](double shift) {
        if (moving) {
            mesh.transform(Vector3d(shift, 0.0, 0.0), Quaterniond::Identity());
        }
        mesh.beginTravel(1, kDt);
        mesh.travelTo(1);
        mesh.resolve(particles, kDt, kThickness);
        mesh.endTravel();
    };
    update(0.001);
    ASSERT_EQ(particles[0].position, Vector3d(0.1, 0.49, 0.1));
    mesh.restoreVertices(lifted, nullptr);
    update(0.002);
    EXPECT_NEAR(particles[0].position.y(), 0.5 - kThickness, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(AtRestAndMoving, MeshColliderRestored, testing::Bool());

}  // namespace
}  // namespace Kavri
