/*
 * Tests meshes that change shape from frame to frame: BVH refitting between two vertex sets,
 * barycentric weights, and MeshCollider deformation driven by World::deformCollider,
 * World::moveCollider and Solver::update. floorOf builds grid floors, rippled gives wavy copies of
 * their vertices, and Scene bundles a solver, a world and one mesh collider at collider index 0.
 * The tests check these behaviours: vertices and pose advance in equal parts each substep and end
 * on what was given; the moving surface drags a resting particle in proportion to friction;
 * deforming to the rest shape changes nothing; and refused deform calls leave the mesh as it was.
 * A larger deforming scene must also give bit-identical particles on 1 and 8 OpenMP threads.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>

#include "engine/bvh.h"
#include "engine/capsule_collider.h"
#include "engine/closest_point.h"
#include "engine/force.h"
#include "engine/gravity_force.h"
#include "engine/mesh_collider.h"
#include "engine/skin_travel.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"
#include "tests/engine/travel_test_support.h"

namespace Kavri {
namespace {

// One 60 Hz frame, the step handed to Solver::update.
constexpr double kFrame = 1.0 / 60.0;

using Testing::SubstepProbe;
using Testing::turnAbout;

// An n x n floor in the x-z plane over [-1, 1]^2.
struct Floor {
    std::vector<Vector3d> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// n must be at least 2, since the spacing divides by n - 1. Vertex (i, j) has index j * n + i. For
// example, n = 3 gives 9 vertices at -1, 0 and 1 on each axis, and 8 triangles.
Floor floorOf(int n) {
    Floor floor;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            floor.vertices.emplace_back(-1.0 + 2.0 * i / (n - 1), 0.0, -1.0 + 2.0 * j / (n - 1));
        }
    }
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i;
            // Each cell gives two triangles sharing the diagonal from a + n to a + 1. The order a,
            // a + n, a + 1 gives (0,0,s) × (s,0,0) = (0, s², 0), so the face normals point +y.
            floor.triangles.push_back({a, a + n, a + 1});
            floor.triangles.push_back({a + 1, a + n, a + n + 1});
        }
    }
    return floor;
}

// The vector is taken by value, and only y is replaced by a height field of amplitude 0.05. x and
// z stay, so triangles keep their connectivity and ordering; phase shifts the waves along x.
std::vector<Vector3d> rippled(std::vector<Vector3d> vertices, double phase) {
    for (Vector3d& v : vertices) {
        v.y() = 0.05 * std::sin(4.0 * v.x() + phase) * std::cos(3.0 * v.z());
    }
    return vertices;
}

// The tree is built on from and refit over the motion to to. closestTriangle must then give the
// true nearest triangle for vertices at any t in [0, 1], which brute force over every triangle
// confirms.
TEST(BVHRefit, FindsTheNearestTriangleAnywhereBetweenTheTwoVertexSets) {
    const Floor floor = floorOf(9);
    std::vector<Triangle> triangles;
    for (const auto& t : floor.triangles) {
        triangles.push_back(Triangle{t[0], t[1], t[2]});
    }
    const std::vector<Vector3d> from = floor.vertices;
    std::vector<Vector3d> to = rippled(from, 1.0);
    for (Vector3d& v : to) {
        v += Vector3d(0.3, 0.2, -0.1);
    }
    BVH tree;
    tree.build(from, triangles);
    tree.refit(from, to);
    // The fixed seed makes the 200 query points repeat on every run. They reach a little past the
    // floor edge and above and below it.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-1.3, 1.3);
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        std::vector<Vector3d> between(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            between[i] = from[i] + t * (to[i] - from[i]);
        }
        for (int k = 0; k < 200; ++k) {
            const Vector3d p(at(random), 0.3 * at(random), at(random));
            double nearest = INFINITY;
            for (const Triangle& tri : triangles) {
                nearest = std::min(
                    nearest,
                    (p - closestPointOnTriangle(p, between[tri.a], between[tri.b], between[tri.c]))
                        .squaredNorm());
            }
            const Triangle& found = tree.getTriangles()[tree.closestTriangle(p, between)];
            const Vector3d q =
                closestPointOnTriangle(p, between[found.a], between[found.b], between[found.c]);
            // The comparison is exact on distance, not on triangle index, so a different triangle
            // at the same distance also passes.
            ASSERT_EQ((p - q).squaredNorm(), nearest) << t << " " << k;
        }
    }
}

TEST(BarycentricWeights, RecoverThePointOrGiveTheNearestCorner) {
    const Vector3d a(0, 0, 0), b(2, 0, 0), c(0, 1, 1);
    struct Case {
        Vector3d point, weights;
    };
    for (const Case& test :
         {Case{a, {1, 0, 0}}, Case{b, {0, 1, 0}}, Case{c, {0, 0, 1}},
          Case{(a + b + c) / 3, {1.0 / 3, 1.0 / 3, 1.0 / 3}}, Case{(b + c) / 2, {0, 0.5, 0.5}}}) {
        // Corners, the centroid and the midpoint of edge b–c must come back as their weights to
        // within 1e-12.
        EXPECT_LT((barycentricWeights(test.point, a, b, c) - test.weights).norm(), 1e-12);
    }
    // A triangle with no area: its nearest corner takes the weight, never a huge one.
    EXPECT_EQ(barycentricWeights(Vector3d(1.9, 0, 0), a, b, Vector3d(1, 0, 0)), Vector3d(0, 1, 0));
}

// The mesh is the first collider, so World calls in these tests address it as index 0.
struct Scene {
    Solver solver;
    World world;
    std::shared_ptr<MeshCollider> mesh;

    Scene(int substeps, const Floor& floor) {
        solver.setSubsteps(substeps);
        mesh = std::make_shared<MeshCollider>(floor.vertices, floor.triangles, 0.5);
        world.addCollider(mesh);
    }
    // The deform test relies on the probe's callback running once per substep, giving 4 entries
    // for 4 substeps.
    void probe(std::function<void()> onSubstep) {
        world.addForce(std::make_shared<SubstepProbe>(std::move(onSubstep)));
    }
};

TEST(MeshDeform, VerticesTravelInEqualPartsWithTheMoveAndRestOnWhatWasGiven) {
    Floor floor = floorOf(3);
    // A handle no triangle uses, so that only the attachment acts on its particle.
    floor.vertices.emplace_back(0.0, 0.5, 0.0);
    // floorOf(3) fills indices 0 to 8, so the extra vertex is 9.
    const int handle = 9;
    Scene scene(4, floor);
    // The particle starts far off at (5,5,5), so ending on the handle shows the attachment moved
    // it there.
    const int id = scene.solver.addParticle(Particle(Vector3d(5, 5, 5)));
    scene.solver.addAttachment(id, scene.mesh, handle, 0.0, 0.0);
    std::vector<Vector3d> given = rippled(floor.vertices, 0.7);
    given[handle] = Vector3d(0.1, 0.6, 0.2);
    const Vector3d to(0.4, 0.1, 0);
    const Quaterniond turn = turnAbout(Vector3d::UnitY(), 0.3);
    std::vector<Vector3d> seen;
    scene.probe([&] { seen.push_back(scene.mesh->getWorldVertexNow(handle)); });
    scene.world.deformCollider(0, rippled(floor.vertices, 0.2));  // only the last deform counts
    scene.world.deformCollider(0, given);
    scene.world.moveCollider(0, to, turn);
    scene.solver.update(scene.world, kFrame);
    ASSERT_EQ(seen.size(), 4u);
    // At substep k of 4, t = k/4. The handle is expected at slerp(identity, turn, t) applied to
    // the rest-to-given blend at t, plus t times the translation. At k = 4 this is the full turn
    // of the given vertex plus to.
    for (int k = 1; k <= 4; ++k) {
        const double t = k / 4.0;
        const Vector3d vertex =
            floor.vertices[handle] + t * (given[handle] - floor.vertices[handle]);
        const Quaterniond rotation = Quaterniond::Identity().slerp(t, turn);
        EXPECT_LT((seen[k - 1] - (rotation * vertex + t * to)).norm(), 1e-12) << k;
    }
    EXPECT_EQ(scene.mesh->getLocalVertices(), given);
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(scene.mesh->getWorldVertices()[i], Vector3d(turn * given[i] + to)) << i;
    }
    EXPECT_EQ(scene.solver.particles[id].position, scene.mesh->getWorldVertices()[handle]);
    // After the frame's travel has ended, the mesh is expected not to report itself deformed since
    // rest.
    EXPECT_FALSE(scene.mesh->isDeformedSinceRest());
}

TEST(MeshDeform, SkinVelocityCarriesAParticleByFriction) {
    // A particle resting on a floor whose vertices slide +x by 1 cm in one substep.
    for (double friction : {0.0, 0.5, 1.0}) {
        const Floor floor = floorOf(3);
        MeshCollider mesh(floor.vertices, floor.triangles, friction);
        std::vector<Vector3d> slid = floor.vertices;
        for (Vector3d& v : slid) {
            v.x() += 0.01;
        }
        mesh.deform(slid);
        const double h = kFrame;
        // The calls run in the order beginTravel, travelTo, resolve, endTravel, so the contact
        // sees the surface in mid-slide.
        mesh.beginTravel(1, h);
        mesh.travelTo(1);
        std::vector<Particle> particles{Particle(Vector3d(0.1, 0.015, 0.2))};
        // Setting oldPosition to the position starts the particle at rest, so any x velocity comes
        // from the surface.
        particles[0].oldPosition = particles[0].position;
        mesh.resolve(particles, h, 0.02);
        mesh.endTravel();
        // The particle starts 0.015 above the floor, within the 0.02 thickness, so it is lifted to
        // 0.02.
        EXPECT_NEAR(particles[0].position.y(), 0.02, 1e-15);
        // The surface moves 0.01 per h, which is 0.6 m/s, so friction 0.5 is expected to give 0.3
        // m/s in x.
        EXPECT_NEAR(particles[0].getVelocity(h).x(), friction * 0.01 / h, 1e-9) << friction;
    }
}

TEST(MeshDeform, DeformingToTheSameVerticesChangesNothing) {
    // One run deforms to the unchanged rest vertices every frame, the other never deforms. Both
    // must give bitwise equal positions and old positions.
    auto run = [](bool deformInPlace) {
        const Floor floor = floorOf(5);
        Scene scene(10, floor);
        SceneBuilders::addPinnedGridCloth(scene.solver, scene.world, "sheet", 8, 0.05,
                                          Vector3d(-0.2, 0.1, -0.2),
                                          turnAbout(Vector3d::UnitX(), -std::numbers::pi / 2));
        scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
        for (int frame = 0; frame < 20; ++frame) {
            if (deformInPlace) {
                scene.world.deformCollider(0, floor.vertices);
            }
            scene.solver.update(scene.world, kFrame);
        }
        EXPECT_FALSE(scene.mesh->isDeformed());
        return scene.solver.particles;
    };
    const auto still = run(false), deformedInPlace = run(true);
    for (std::size_t i = 0; i < still.size(); ++i) {
        EXPECT_EQ(still[i].position, deformedInPlace[i].position) << i;
        EXPECT_EQ(still[i].oldPosition, deformedInPlace[i].oldPosition) << i;
    }
}

TEST(MeshDeform, RefusalsChangeNothing) {
    const Floor floor = floorOf(3);
    Scene scene(1, floor);
    scene.world.addSphereCollider(Vector3d::Zero(), 0.3, 0.5, "ball");
    std::vector<Vector3d> bad = floor.vertices;
    bad[2].z() = NAN;
    // Only indices 0 (mesh) and 1 (sphere) exist, so 2 is out of range. A sphere cannot be
    // deformed, and a NaN coordinate or a vertex count one short is refused.
    EXPECT_THROW(scene.world.deformCollider(2, floor.vertices), std::out_of_range);
    EXPECT_THROW(scene.world.deformCollider(1, floor.vertices), std::invalid_argument);
    EXPECT_THROW(scene.world.deformCollider(0, bad), std::invalid_argument);
    bad.pop_back();
    EXPECT_THROW(scene.world.deformCollider(0, bad), std::invalid_argument);
    // After every refusal, the local and world vertices and the deformed flag must be as built.
    EXPECT_EQ(scene.mesh->getLocalVertices(), floor.vertices);
    EXPECT_EQ(scene.mesh->getWorldVertices(), floor.vertices);
    EXPECT_FALSE(scene.mesh->isDeformed());
}

// A cloth held by one edge on a turning capsule above a rippling floor.
std::vector<Particle> bodyScene(int threads) {
    // The thread count is global to OpenMP, so it is saved here and restored before returning to
    // keep it out of other tests.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    const Floor floor = floorOf(40);
    Scene scene(10, floor);
    auto cloth = SceneBuilders::addPinnedGridCloth(
        scene.solver, scene.world, "sheet", 24, 0.05, Vector3d(-0.6, 0.3, -0.6),
        turnAbout(Vector3d::UnitX(), -std::numbers::pi / 2));
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    auto arm = std::make_shared<CapsuleCollider>(0.03, Vector3d(-0.7, 0.3, -0.6),
                                                 Vector3d(0.7, 0.3, -0.6), 0.5);
    scene.world.addCollider(arm);
    // The 24 particles of row 0 are attached by their offset from the capsule position, so that
    // edge of the cloth follows the capsule's turn.
    for (int column = 0; column < 24; ++column) {
        const int id = cloth->getParticleId(0, column);
        scene.solver.addAttachmentLocal(
            id, arm, scene.solver.particles[id].position - arm->getPosition(), 0.0, 0.0);
    }
    for (int frame = 1; frame <= 30; ++frame) {
        // Each frame gives the floor a new ripple phase and rocks the capsule a little about x, so
        // both colliders move during every update.
        scene.world.deformCollider(0, rippled(floor.vertices, frame / 4.0));
        scene.world.moveCollider(1, Vector3d(0, 0.3, -0.6),
                                 turnAbout(Vector3d::UnitX(), 0.03 * std::cos(frame / 10.0)));
        scene.solver.update(scene.world, kFrame);
    }
    omp_set_num_threads(before);
    return scene.solver.particles;
}

TEST(MeshDeform, ADeformingBodyGivesTheSameBitsOnAnyNumberOfThreads) {
    // expectSameBits compares the two particle sets from a one-thread and an eight-thread run.
    Testing::expectSameBits(bodyScene(1), bodyScene(8));
}

}  // namespace
}  // namespace Kavri
