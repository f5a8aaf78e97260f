#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/cloth.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"

namespace Kavri {
namespace {

// A 20 x 20 cloth held at two corners falls onto a sphere under gravity: it must come to
// lie on the inflated surface, never sink into it, and stay finite.
TEST(DrapeScene, ClothSettlesOverASphere) {
    const Vector3d center(0.95, 0.0, 0.95);
    const double radius = 0.5;
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -9.81, 0)));
    world.addSphereCollider(center, radius, 0.3, "ball");
    // Lay the grid flat (its rows along +z) at 0.6 m above the sphere's centre.
    const Quaterniond flat(Eigen::AngleAxisd(std::numbers::pi / 2, Vector3d::UnitX()));
    const auto cloth = SceneBuilders::addPinnedGridCloth(solver, world, "drape", 20, 0.1,
                                                         Vector3d(0, 0.6, 0), flat);

    const double surface = radius + world.thickness;
    double lowest = 1e9;
    for (int f = 0; f < 200; ++f) {
        solver.update(world, 1.0 / 60.0);
        for (const Particle& p : solver.particles) {
            ASSERT_TRUE(p.position.allFinite()) << "frame " << f;
            lowest = std::min(lowest, (p.position - center).norm());
        }
    }
    EXPECT_GT(lowest, surface - 2e-3);
    // It did fall: the middle of the cloth rests on the sphere's top.
    const Vector3d middle = solver.particles[cloth->getParticleId(10, 10)].position;
    EXPECT_NEAR((middle - center).norm(), surface, 0.02);
    EXPECT_LT(solver.particles[cloth->getParticleId(19, 0)].position.y(), 0.0);
    // And came to rest.
    const double h = 1.0 / 60.0 / solver.getSubsteps();
    for (const Particle& p : solver.particles) {
        EXPECT_LT(p.getVelocity(h).norm(), 0.1);
    }
}

}  // namespace
}  // namespace Kavri
