/*
 * Tests how a collider moved during a frame travels through the substeps of Solver::update. Each
 * substep places it on an evenly spaced in-between pose, and it ends exactly on the pose the last
 * moveCollider gave, at rest. A SubstepProbe force records collider or particle state once per
 * substep. Other tests cover friction carrying a particle on a sliding floor, the same collider
 * listed twice, a vertex attachment, moves to the same pose, an update that throws part-way, equal
 * bits on any number of threads, and angularVelocityOf for tiny turns.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "engine/capsule_collider.h"
#include "engine/force.h"
#include "engine/gravity_force.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"
#include "tests/engine/travel_test_support.h"

namespace Kavri {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr double kThickness = 0.02;

using Testing::SubstepProbe;
using Testing::turnAbout;

struct Scene {
    Solver solver;
    World world;

    explicit Scene(int substeps) {
        solver.setSubsteps(substeps);
        world.setThickness(kThickness);
    }
    // As a force, the probe runs once per substep, so 3 substeps give 3 records.
    void probe(std::function<void()> onSubstep) {
        world.addForce(std::make_shared<SubstepProbe>(std::move(onSubstep)));
    }
};

TEST(ColliderTravel, SphereTravelsInEqualPartsAndRestsOnItsGivenPose) {
    Scene scene(3);
    scene.solver.addParticle(Particle(Vector3d(5, 5, 5)));
    scene.world.addSphereCollider(Vector3d(1, 0, 0), 0.5, 0.5, "ball");
    auto& sphere = static_cast<SphereCollider&>(*scene.world.colliders[0]);
    std::vector<Vector3d> centres;
    scene.probe([&] { centres.push_back(sphere.getCenter()); });

    // Only the last of several moves counts: the way runs from the rest pose to it.
    scene.world.moveCollider(0, Vector3d(4, 0, 0), Quaterniond::Identity());
    scene.world.moveCollider(0, Vector3d(1.6, 0.3, 0), Quaterniond::Identity());
    scene.solver.update(scene.world, kFrame);

    const Vector3d from(1, 0, 0), to(1.6, 0.3, 0);
    ASSERT_EQ(centres.size(), 3u);
    // Substep k of 3 sits at from + k/3 of the way: for x, that is 1 + 0.6/3 = 1.2 at the first.
    EXPECT_EQ(centres[0], Vector3d(from + (1.0 / 3.0) * (to - from)));
    EXPECT_EQ(centres[1], Vector3d(from + (2.0 / 3.0) * (to - from)));
    // The last substep is the given pose itself, not from plus three thirds of the way, which may
    // round differently.
    EXPECT_EQ(centres[2], to);
    EXPECT_EQ(sphere.getCenter(), to);
    EXPECT_EQ(sphere.getPosition(), to);
    // The previous position equals the current one after the update, so the velocity is zero.
    EXPECT_EQ(sphere.getPreviousPosition(), to);
    EXPECT_EQ(sphere.getLinearVelocity(kFrame), Vector3d::Zero());

    // At rest from then on.
    centres.clear();
    scene.solver.update(scene.world, kFrame);
    EXPECT_EQ(centres, std::vector<Vector3d>(3, to));
}

TEST(ColliderTravel, PlaneAndCapsuleDivideTheirTurnAndEndExactlyAsTheMovesLeftThem) {
    const Quaterniond quarter = turnAbout(Vector3d::UnitZ(), std::numbers::pi / 2);
    Scene scene(2);
    scene.solver.addParticle(Particle(Vector3d(5, 5, 5)));
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "floor");
    scene.world.addCapsuleCollider(Vector3d(-1, 0, 0), Vector3d(1, 0, 0), 0.1, 0.5, "bar");
    auto& plane = static_cast<PlaneCollider&>(*scene.world.colliders[0]);
    auto& capsule = static_cast<CapsuleCollider&>(*scene.world.colliders[1]);
    std::vector<Vector3d> normals, starts;
    scene.probe([&] {
        normals.push_back(plane.getNormal());
        starts.push_back(capsule.getStart());
    });
    // Two eighth turns given one after the other: the geometry turns by both.
    const Quaterniond eighth = turnAbout(Vector3d::UnitZ(), std::numbers::pi / 4);
    // The second move repeats the same position but adds a second eighth turn.
    for (int move = 0; move < 2; ++move) {
        scene.world.moveCollider(0, Vector3d(0, 1, 0), eighth);
        scene.world.moveCollider(1, Vector3d(0, 2, 0), eighth);
    }
    // Twins moved the same way and never updated hold the geometry the moves set.
    PlaneCollider planeTwin(Vector3d::Zero(), Vector3d::UnitY(), 0.5);
    CapsuleCollider capsuleTwin(0.1, Vector3d(-1, 0, 0), Vector3d(1, 0, 0), 0.5);
    for (int move = 0; move < 2; ++move) {
        planeTwin.transform(Vector3d(0, 1, 0), eighth);
        capsuleTwin.transform(Vector3d(0, 2, 0), eighth);
    }
    scene.solver.update(scene.world, kFrame);

    ASSERT_EQ(normals.size(), 2u);
    // Half way: half the turn and half the way.
    const Quaterniond halfTurn = turnAbout(Vector3d::UnitZ(), std::numbers::pi / 4);
    // With 2 substeps, the first has the first eighth turn and half of each position.
    EXPECT_LT((normals[0] - halfTurn * Vector3d::UnitY()).norm(), 1e-12);
    EXPECT_LT((starts[0] - (halfTurn * Vector3d(-1, 0, 0) + Vector3d(0, 1, 0))).norm(), 1e-12);
    // The last substep matches the twin bit for bit, not just within rounding.
    EXPECT_EQ(normals[1], planeTwin.getNormal());
    EXPECT_EQ(plane.getNormal(), planeTwin.getNormal());
    EXPECT_EQ(plane.getOrigin(), planeTwin.getOrigin());
    EXPECT_EQ(capsule.getStart(), capsuleTwin.getStart());
    EXPECT_EQ(capsule.getEnd(), capsuleTwin.getEnd());
    EXPECT_LT((capsule.getStart() - (quarter * Vector3d(-1, 0, 0) + Vector3d(0, 2, 0))).norm(),
              1e-12);
}

std::shared_ptr<MeshCollider> twoTriangles(double friction) {
    // This is a 2 x 2 square in y=0, with corners at plus or minus 1 in x and z.
    return std::make_shared<MeshCollider>(
        std::vector<Vector3d>{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
        std::vector<std::array<int, 3>>{{0, 2, 1}, {0, 3, 2}}, friction);
}

TEST(ColliderTravel, TravellingMeshPushesLikeTheMeshPlacedAtItsInBetweenPose) {
    const Quaterniond tilt = turnAbout(Vector3d(1, 0, 1).normalized(), 0.6);
    const Vector3d to(0.2, 0.3, -0.1);
    auto moving = twoTriangles(0.0);
    moving->transform(to, tilt);
    // travelTo(1) puts the mesh on the first of three in-between poses.
    moving->beginTravel(3, kFrame / 3);
    moving->travelTo(1);

    auto placed = twoTriangles(0.0);
    placed->transform(moving->getPosition(), moving->getRotation());
    // Points on both sides of the surface, some within the thickness and some beyond it.
    std::vector<Particle> cloud;
    for (int i = 0; i < 50; ++i) {
        // u runs from -0.9 to 0.864, and y stays within plus or minus 0.08 of the surface.
        const double u = -0.9 + 0.036 * i;
        const Vector3d local(u, 0.08 * std::sin(7.0 * u), 0.5 * u);
        Particle p(placed->getRotation() * local + placed->getPosition());
        p.oldPosition = p.position + Vector3d(0.001, 0, 0);
        cloud.push_back(p);
    }
    std::vector<Particle> pushedByMoving = cloud, pushedByPlaced = cloud;
    moving->resolve(pushedByMoving, kFrame / 3, 0.05);
    placed->resolve(pushedByPlaced, kFrame / 3, 0.05);
    int touched = 0;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        // The in-between vertices may round differently from a fresh transform, hence a tolerance
        // rather than equality.
        EXPECT_LT((pushedByMoving[i].position - pushedByPlaced[i].position).norm(), 1e-12) << i;
        touched += pushedByMoving[i].position != cloud[i].position;
    }
    EXPECT_GT(touched, 0);

    // After the travel the world vertices are exactly what the move set.
    moving->travelTo(3);
    moving->endTravel();
    auto twin = twoTriangles(0.0);
    twin->transform(to, tilt);
    // After travelTo(3) and endTravel, the vertices must equal a plain transform exactly.
    EXPECT_EQ(moving->getWorldVertices(), twin->getWorldVertices());
}

// A particle resting on a floor that slides along +x by `slide` over one substep leaves with
// `friction` of the floor's speed: carried at friction 1, left behind at 0, never thrown back.
class SlidingFloor : public testing::TestWithParam<double> {};

TEST_P(SlidingFloor, CarriesARestingParticleByItsFriction) {
    const double friction = GetParam();
    constexpr double kSlide = 0.01;
    Scene scene(1);
    // The particle starts exactly one thickness above the floor, touching it.
    const int id = scene.solver.addParticle(Particle(Vector3d(0, kThickness, 0)));
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), friction, "floor");
    scene.world.moveCollider(0, Vector3d(kSlide, 0, 0), Quaterniond::Identity());
    scene.solver.update(scene.world, kFrame);
    const Vector3d velocity = scene.solver.particles[id].getVelocity(kFrame);
    // The floor moves 0.01 in one frame, so at friction 0.25 the particle should move 0.25 * 0.01
    // / (1/60) = 0.15 per second.
    EXPECT_NEAR(velocity.x(), friction * kSlide / kFrame, 1e-9);
    EXPECT_NEAR(velocity.y(), 0.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Frictions, SlidingFloor, testing::Values(0.0, 0.25, 0.5, 1.0));

TEST(ColliderTravel, AColliderListedTwiceStillCarriesWhatItTouches) {
    Scene scene(3);
    const int id = scene.solver.addParticle(Particle(Vector3d(0, kThickness, 0)));
    auto floor = std::make_shared<PlaneCollider>(Vector3d::Zero(), Vector3d::UnitY(), 1.0);
    scene.world.addCollider(floor);
    // Both entries share one object, so moving entry 0 also moves entry 1.
    scene.world.addCollider(floor);
    scene.world.moveCollider(0, Vector3d(0.03, 0, 0), Quaterniond::Identity());
    scene.solver.update(scene.world, kFrame);
    // Each of 3 substeps moves 0.01, so the velocity over kFrame/3 is 0.01 / (1/180) = 1.8, which
    // equals 0.03/kFrame.
    EXPECT_NEAR(scene.solver.particles[id].getVelocity(kFrame / 3).x(), 0.03 / kFrame, 1e-9);
    // The floor moved once, not once per list entry.
    EXPECT_EQ(floor->getOrigin(), Vector3d(0.03, 0, 0));
}

TEST(ColliderTravel, VertexAttachmentFollowsTheInBetweenMesh) {
    Scene scene(3);
    const int id = scene.solver.addParticle(Particle(Vector3d(-1, 5, -1)));
    // Vertex 3 belongs to no triangle; it only carries the attachment.
    auto mesh = std::make_shared<MeshCollider>(
        std::vector<Vector3d>{{10, 10, 10}, {11, 10, 10}, {10, 11, 10}, {-1, 5, -1}},
        std::vector<std::array<int, 3>>{{0, 1, 2}}, 0.5);
    scene.world.addCollider(mesh);
    scene.solver.addAttachment(id, mesh, 3, 0.0, 0.0);
    std::vector<double> xs;
    scene.probe([&] { xs.push_back(scene.solver.particles[id].position.x()); });
    scene.world.moveCollider(0, Vector3d(0.3, 0, 0), Quaterniond::Identity());
    scene.solver.update(scene.world, kFrame);
    // Each substep starts where the one before left the particle: on the vertex of its part.
    ASSERT_EQ(xs.size(), 3u);
    // Each substep adds 0.1 in x, putting the vertex at -0.9 after the first and -0.8 after the
    // second. The second and third probes see those positions.
    EXPECT_NEAR(xs[1], -0.9, 1e-12);
    EXPECT_NEAR(xs[2], -0.8, 1e-12);
    EXPECT_EQ(scene.solver.particles[id].position, mesh->getWorldVertices()[3]);
}

TEST(ColliderTravel, MovingToTheSamePoseChangesNothing) {
    auto run = [](bool moveInPlace) {
        Scene scene(15);
        SceneBuilders::addPinnedGridCloth(scene.solver, scene.world, "sheet", 8, 0.05,
                                          Vector3d(-0.2, 0.4, -0.2),
                                          turnAbout(Vector3d::UnitX(), -std::numbers::pi / 2));
        scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
        scene.world.addSphereCollider(Vector3d(0, 0.2, 0), 0.2, 0.5, "ball");
        for (int frame = 0; frame < 20; ++frame) {
            if (moveInPlace) {
                // This moves the ball to the pose it already has.
                scene.world.moveCollider(0, Vector3d(0, 0.2, 0), Quaterniond::Identity());
            }
            scene.solver.update(scene.world, kFrame);
        }
        return scene.solver.particles;
    };
    const auto still = run(false), movedInPlace = run(true);
    ASSERT_EQ(still.size(), movedInPlace.size());
    for (std::size_t i = 0; i < still.size(); ++i) {
        EXPECT_EQ(still[i].position, movedInPlace[i].position) << i;
        EXPECT_EQ(still[i].oldPosition, movedInPlace[i].oldPosition) << i;
    }
}

TEST(ColliderTravel, AnUpdateThatStopsPartWayLeavesTheColliderOnItsGivenPoseAtRest) {
    Scene scene(4);
    scene.solver.addParticle(Particle(Vector3d(5, 5, 5)));
    scene.world.addCapsuleCollider(Vector3d(-1, 0, 0), Vector3d(1, 0, 0), 0.1, 0.5, "bar");
    auto& capsule = static_cast<CapsuleCollider&>(*scene.world.colliders[0]);
    int substep = 0;
    scene.probe([&] {
        // Throws during the second of four substeps.
        if (++substep == 2) {
            throw std::runtime_error("stop");
        }
    });
    const Quaterniond turn = turnAbout(Vector3d::UnitY(), 0.5);
    scene.world.moveCollider(0, Vector3d(0, 1, 0), turn);
    CapsuleCollider twin(0.1, Vector3d(-1, 0, 0), Vector3d(1, 0, 0), 0.5);
    twin.transform(Vector3d(0, 1, 0), turn);
    EXPECT_THROW(scene.solver.update(scene.world, kFrame), std::runtime_error);
    EXPECT_EQ(capsule.getStart(), twin.getStart());
    EXPECT_EQ(capsule.getEnd(), twin.getEnd());
    EXPECT_EQ(capsule.getPosition(), twin.getPosition());
    // Even when stopped part-way, the capsule ends on the given pose with no velocity left over.
    EXPECT_EQ(capsule.getPreviousPosition(), capsule.getPosition());
}

// Every kind moving at once: the particles end the same to the bit on any number of threads.
std::vector<Particle> movingScene(int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Scene scene(10);
    SceneBuilders::addPinnedGridCloth(scene.solver, scene.world, "sheet", 24, 0.05,
                                      Vector3d(-0.6, 0.5, -0.6),
                                      turnAbout(Vector3d::UnitX(), -std::numbers::pi / 2));
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.7, "floor");
    scene.world.addSphereCollider(Vector3d(0, 0.2, 0), 0.2, 0.5, "ball");
    scene.world.addCapsuleCollider(Vector3d(-0.5, 0.1, 0.3), Vector3d(0.5, 0.1, 0.3), 0.08, 0.9,
                                   "bar");
    scene.world.addCollider(twoTriangles(0.6));
    const Quaterniond spin = turnAbout(Vector3d::UnitY(), 0.02);
    // Indices follow the order of adding: 0 floor, 1 ball, 2 bar, 3 mesh.
    for (int frame = 1; frame <= 40; ++frame) {
        const double t = frame * kFrame;
        scene.world.moveCollider(0, Vector3d(0.01 * frame, 0, 0), spin);
        scene.world.moveCollider(1, Vector3d(0.3 * std::sin(t), 0.2, 0.3 * std::cos(t)),
                                 turnAbout(Vector3d::UnitZ(), t));
        scene.world.moveCollider(2, Vector3d(0, 0.1, 0.3 - 0.005 * frame), spin);
        scene.world.moveCollider(3, Vector3d(0, 0.05 + 0.001 * frame, 0),
                                 turnAbout(Vector3d::UnitY(), 0.05 * frame));
        scene.solver.update(scene.world, kFrame);
    }
    omp_set_num_threads(before);
    return scene.solver.particles;
}

TEST(ColliderTravel, MovingCollidersGiveTheSameBitsOnAnyNumberOfThreads) {
    Testing::expectSameBits(movingScene(1), movingScene(8));
}

TEST(ColliderTravel, SpinOfATinyTurnIsEigensAngleAndAxis) {
    // The tiny angles check that angularVelocityOf keeps Eigen's exact angle and axis where
    // small-angle handling could differ.
    for (double angle : {1e-20, 3e-17, 1e-9, 0.5}) {
        const Quaterniond q(Eigen::AngleAxisd(angle, Vector3d(1, 2, 3).normalized()));
        const Eigen::AngleAxisd eigen(q);
        EXPECT_EQ(angularVelocityOf(q, 0.01), Vector3d(eigen.axis() * eigen.angle() / 0.01))
            << angle;
    }
}

}  // namespace
}  // namespace Kavri
