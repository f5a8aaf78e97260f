/*
 * Checks the plane, sphere and capsule colliders by placing one particle, calling resolve with a
 * step and a thickness, and comparing where the particle ends up. Further tests cover how
 * transform moves each shape and the velocities a collider reports after it. They also cover the
 * friction response written into the particle's old position, and the World factories that append
 * named colliders. The helper expectPushes drives most position checks and builds a fresh
 * one-particle vector for each case, so cases never share state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/capsule_collider.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"

namespace Kavri {
namespace {

constexpr double kPi = std::numbers::pi;

// Normalises the axis first, so callers may pass an axis of any length; the angle is in radians.
Quaterniond about(const Vector3d& axis, double angle) {
    return Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

// One resolve case: where the particle starts and where it must be after a single resolve.
struct Push {
    const char* name;
    Vector3d from;
    Vector3d to;  // equal to `from` when the shape must leave the particle alone
};

// Each case resolves with dt 0.01 and passes if the particle lies within 1e-12 of the target; the
// case name is streamed into the failure message to identify it.
void expectPushes(Collider& collider, double thickness, std::initializer_list<Push> cases) {
    for (const Push& k : cases) {
        std::vector<Particle> particles{Particle(k.from)};
        collider.resolve(particles, 0.01, thickness);
        EXPECT_NEAR((particles[0].position - k.to).norm(), 0.0, 1e-12) << k.name;
    }
}

TEST(PlaneCollider, NormalisesAndPushesInclusively) {
    PlaneCollider plane(Vector3d::Zero(), Vector3d(0, 2, 0), 0.3);
    EXPECT_EQ(plane.getNormal(), Vector3d(0, 1, 0));
    EXPECT_EQ(plane.getOrigin(), Vector3d::Zero());
    EXPECT_EQ(plane.getPosition(), Vector3d::Zero());
    EXPECT_EQ(plane.getFriction(), 0.3);
    expectPushes(plane, 0.02,
                 {{"inside the thickness", Vector3d(1, 0.01, 0), Vector3d(1, 0.02, 0)},
                  {"on the inflated surface", Vector3d(0, 0.02, 0), Vector3d(0, 0.02, 0)},
                  {"outside", Vector3d(0, 0.03, 0), Vector3d(0, 0.03, 0)},
                  {"far behind", Vector3d(0, -5, 2), Vector3d(0, 0.02, 2)}});
}

// The zero normal stays zero rather than being normalised, so the position is untouched. The old
// position is still moved onto the current one, which removes the 0.1 x motion at friction 1.
TEST(PlaneCollider, ZeroNormalMovesNothingButAppliesFriction) {
    PlaneCollider plane(Vector3d::Zero(), Vector3d::Zero(), 1.0);
    EXPECT_EQ(plane.getNormal(), Vector3d::Zero());
    std::vector<Particle> particles{Particle(Vector3d(0, 1, 0))};
    particles[0].setOldPosition(Vector3d(-0.1, 1, 0));
    plane.resolve(particles, 0.01, 0.02);
    EXPECT_EQ(particles[0].position, Vector3d(0, 1, 0));
    EXPECT_EQ(particles[0].oldPosition, Vector3d(0, 1, 0));
}

// Points inside are moved along their direction from the centre out to radius plus thickness, 1 +
// 0.02 = 1.02. The centre has no direction, and this case expects +y as the fallback. Distances of
// 1.02 or more are left alone.
TEST(SphereCollider, PushesToRadiusPlusThickness) {
    SphereCollider sphere(Vector3d::Zero(), 1.0, 0.3);
    EXPECT_EQ(sphere.getCenter(), Vector3d::Zero());
    EXPECT_EQ(sphere.getRadius(), 1.0);
    expectPushes(sphere, 0.02,
                 {{"inside", Vector3d(0, 0.5, 0), Vector3d(0, 1.02, 0)},
                  {"at the centre", Vector3d::Zero(), Vector3d(0, 1.02, 0)},
                  {"on the inflated surface", Vector3d(1.02, 0, 0), Vector3d(1.02, 0, 0)},
                  {"outside", Vector3d(0, 0, -1.03), Vector3d(0, 0, -1.03)}});
}

// Axis from (0,0,0) to (0,2,0), so the position is the midpoint (0,1,0). (0.25,1,0) pushes out
// from axis point (0,1,0) to (0.5,1,0). (0.25,3,0) is about 1.03 from the end point (0,2,0) and
// stays. (0,2.3,0) is 0.3 from the end and goes to 2.5. A point on the axis is not moved, unlike
// the sphere's centre, and a point exactly at radius 0.5 is not pushed.
TEST(CapsuleCollider, PushesFromTheClosestAxisPoint) {
    CapsuleCollider capsule(0.5, Vector3d(0, 0, 0), Vector3d(0, 2, 0), 0.3);
    EXPECT_EQ(capsule.getRadius(), 0.5);
    EXPECT_EQ(capsule.getStart(), Vector3d(0, 0, 0));
    EXPECT_EQ(capsule.getEnd(), Vector3d(0, 2, 0));
    EXPECT_EQ(capsule.getPosition(), Vector3d(0, 1, 0));
    expectPushes(capsule, 0.0,
                 {{"beside the axis", Vector3d(0.25, 1, 0), Vector3d(0.5, 1, 0)},
                  {"past the end cap", Vector3d(0.25, 3, 0), Vector3d(0.25, 3, 0)},
                  {"inside the end cap", Vector3d(0, 2.3, 0), Vector3d(0, 2.5, 0)},
                  {"on the axis", Vector3d(0, 1, 0), Vector3d(0, 1, 0)},
                  {"on the surface (strict)", Vector3d(0, 1, 0.5), Vector3d(0, 1, 0.5)}});
}

// If distance were measured from the end at x 0.0005, (0.3,0,0) would be pushed to x 0.5005. The
// expected 0.5 shows that the start point alone is used.
TEST(CapsuleCollider, NearlyCoincidentEndsActAsSphereAroundStart) {
    CapsuleCollider capsule(0.5, Vector3d(0, 0, 0), Vector3d(0.0005, 0, 0), 0.3);
    expectPushes(capsule, 0.0,
                 {{"beside the start", Vector3d(0, 0.2, 0), Vector3d(0, 0.5, 0)},
                  {"beyond the end", Vector3d(0.3, 0, 0), Vector3d(0.5, 0, 0)}});
}

// An inverse mass of zero does not stop the push: the particle still moves from y 0.5 to the
// surface at 1.0.
TEST(Colliders, FixedParticleIsPushedOutToo) {
    SphereCollider sphere(Vector3d::Zero(), 1.0, 0.3);
    std::vector<Particle> particles{Particle(Vector3d(0, 0.5, 0))};
    particles[0].setInverseMass(0.0);
    sphere.resolve(particles, 0.01, 0.0);
    EXPECT_NEAR((particles[0].position - Vector3d(0, 1, 0)).norm(), 0.0, 1e-12);
}

// Two quarter turns about x at the same position leave the normal at (0,-1,0), so each call turns
// the current normal. getRotation still equals one quarter turn, so the stored rotation is the
// last one given, not their product.
TEST(ColliderTransform, PlaneTranslatesAndTurnsItsCurrentNormal) {
    PlaneCollider plane(Vector3d::Zero(), Vector3d(0, 1, 0), 0.3);
    plane.transform(Vector3d(1, 2, 3), Quaterniond::Identity());
    EXPECT_EQ(plane.getOrigin(), Vector3d(1, 2, 3));
    EXPECT_EQ(plane.getNormal(), Vector3d(0, 1, 0));
    const Quaterniond quarter = about(Vector3d::UnitX(), kPi / 2);
    plane.transform(Vector3d(1, 2, 3), quarter);
    plane.transform(Vector3d(1, 2, 3), quarter);
    EXPECT_NEAR((plane.getNormal() - Vector3d(0, -1, 0)).norm(), 0.0, 1e-12);
    EXPECT_TRUE(plane.getRotation().isApprox(quarter));
}

// Rotation has no effect on the sphere's shape. After the move, (0,3.5,0) is pushed to radius 1
// from the new centre, giving (0,4,0).
TEST(ColliderTransform, SphereMovesItsCentreAndIgnoresRotation) {
    SphereCollider sphere(Vector3d::Zero(), 1.0, 0.3);
    sphere.transform(Vector3d(0, 3, 0), about(Vector3d::UnitZ(), 1.0));
    EXPECT_EQ(sphere.getCenter(), Vector3d(0, 3, 0));
    expectPushes(sphere, 0.0, {{"above the moved centre", Vector3d(0, 3.5, 0), Vector3d(0, 4, 0)}});
}

// The end points turn about the current position (0,1,0) and are then placed around the new one.
// The start offset (0,-1,0) turned 90 degrees about z becomes (1,0,0), giving (2,1,0). The end
// offset (0,1,0) becomes (-1,0,0), giving (0,1,0).
TEST(ColliderTransform, CapsulePivotsAboutItsCurrentPosition) {
    CapsuleCollider capsule(0.5, Vector3d(0, 0, 0), Vector3d(0, 2, 0), 0.3);
    capsule.transform(Vector3d(1, 1, 0), about(Vector3d::UnitZ(), kPi / 2));
    EXPECT_NEAR((capsule.getStart() - Vector3d(2, 1, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((capsule.getEnd() - Vector3d(0, 1, 0)).norm(), 0.0, 1e-12);
    EXPECT_EQ(capsule.getPosition(), Vector3d(1, 1, 0));
    EXPECT_EQ(capsule.getPreviousPosition(), Vector3d(0, 1, 0));
    // The identity only translates, keeping the end points' offsets.
    capsule.transform(Vector3d(1, 4, 0), Quaterniond::Identity());
    EXPECT_NEAR((capsule.getStart() - Vector3d(2, 4, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((capsule.getEnd() - Vector3d(0, 4, 0)).norm(), 0.0, 1e-12);
}

// With no transform yet, both velocities are zero for every dt, including 0.
TEST(ColliderVelocity, FreshColliderIsAtRest) {
    SphereCollider sphere(Vector3d(1, 2, 3), 1.0, 0.3);
    for (double dt : {0.0, 1e-3, 1.0}) {
        EXPECT_EQ(sphere.getLinearVelocity(dt), Vector3d::Zero());
        EXPECT_EQ(sphere.getAngularVelocity(dt), Vector3d::Zero());
    }
}

// A single transform turns the sphere by the angle; the expected z rate is angle / dt.
TEST(ColliderVelocity, AngularVelocityTakesTheShorterRotation) {
    const double dt = 0.01;
    struct Case {
        double angle;
        double expectedZ;
    };
    // Angles of 0.5 and 3.0 stay below pi and keep their sign. pi + 0.5 is taken the short way, as
    // -(pi - 0.5) / 0.01, about -264.16.
    for (const Case& k :
         {Case{0.5, 0.5 / dt}, Case{3.0, 3.0 / dt}, Case{kPi + 0.5, -(kPi - 0.5) / dt}}) {
        SphereCollider sphere(Vector3d::Zero(), 1.0, 0.3);
        sphere.transform(Vector3d::Zero(), about(Vector3d::UnitZ(), k.angle));
        const Vector3d w = sphere.getAngularVelocity(dt);
        EXPECT_NEAR((w - Vector3d(0, 0, k.expectedZ)).norm(), 0.0, 1e-9) << k.angle;
    }
}

// Moving 2e-6 along x and turning 0.3 about y: dt 1e-6 reports zero for both velocities, while dt
// 2e-6 gives 2e-6 / 2e-6 = 1 along x.
TEST(ColliderVelocity, LinearVelocityThresholdAndRepeatedPose) {
    SphereCollider sphere(Vector3d::Zero(), 1.0, 0.3);
    sphere.transform(Vector3d(2e-6, 0, 0), about(Vector3d::UnitY(), 0.3));
    EXPECT_EQ(sphere.getLinearVelocity(1e-6), Vector3d::Zero());
    EXPECT_EQ(sphere.getAngularVelocity(1e-6), Vector3d::Zero());
    EXPECT_NEAR((sphere.getLinearVelocity(2e-6) - Vector3d(1, 0, 0)).norm(), 0.0, 1e-9);
    // v + w x (point - position) with v = (2e-5, 0, 0), w = (0, 3, 0).
    EXPECT_NEAR(
        (sphere.getVelocityAtPoint(Vector3d(0, 0, 1), 0.1) - Vector3d(3 + 2e-5, 0, 6e-6)).norm(),
        0.0, 1e-9);
    // Repeating the same pose makes both velocities zero, so they come only from the last two
    // poses.
    sphere.transform(Vector3d(2e-6, 0, 0), about(Vector3d::UnitY(), 0.3));
    EXPECT_EQ(sphere.getLinearVelocity(0.1), Vector3d::Zero());
    EXPECT_EQ(sphere.getAngularVelocity(0.1), Vector3d::Zero());
}

// A particle resting on a static plane and sliding along +x keeps (1 - friction) of its
// tangential velocity.
TEST(ColliderResponse, FrictionScalesTheSlide) {
    const double dt = 0.01, slide = 0.004;
    for (double friction : {0.0, 0.5, 1.0}) {
        PlaneCollider plane(Vector3d::Zero(), Vector3d(0, 1, 0), friction);
        std::vector<Particle> particles{Particle(Vector3d(0, 0.02, 0))};
        // The particle starts on the inflated surface at y 0.02, having moved 0.004 in x. After
        // resolve its velocity over dt 0.01 must be 0.4, 0.2 and 0 for friction 0, 0.5 and 1.
        particles[0].setOldPosition(Vector3d(-slide, 0.02, 0));
        plane.resolve(particles, dt, 0.02);
        EXPECT_NEAR((particles[0].position - Vector3d(0, 0.02, 0)).norm(), 0.0, 1e-15);
        const Vector3d v = particles[0].getVelocity(dt);
        EXPECT_NEAR((v - Vector3d((1 - friction) * slide / dt, 0, 0)).norm(), 0.0, 1e-12)
            << friction;
    }
}

TEST(ColliderResponse, FullFrictionRemovesMotionRelativeToAMovingPlane) {
    const double dt = 0.01;
    PlaneCollider plane(Vector3d::Zero(), Vector3d(0, 1, 0), 1.0);
    plane.transform(Vector3d(0.003, 0, 0), Quaterniond::Identity());
    std::vector<Particle> particles{Particle(Vector3d(0, 0.01, 0))};
    particles[0].setOldPosition(Vector3d(-0.001, 0.01, 0));
    // The plane moved 0.003 along x in its one transform. Resolve lifts the particle from y 0.01
    // to the surface at 0.02.
    plane.resolve(particles, dt, 0.02);
    EXPECT_NEAR((particles[0].position - Vector3d(0, 0.02, 0)).norm(), 0.0, 1e-15);
    // Normal part (0.01 up) kept; tangential displacement relative to the surface dropped.
    EXPECT_NEAR((particles[0].oldPosition - Vector3d(0, 0.01, 0)).norm(), 0.0, 1e-15);
}

// The colliders are appended in call order, and dynamic_pointer_cast checks each index's concrete
// type. The plane's normal (0,3,0) comes back normalised, and the capsule's position is its
// midpoint (0,2,0).
TEST(WorldColliders, FactoriesNameAndAppendTheShapes) {
    World world;
    world.addPlaneCollider(Vector3d(0, -1, 0), Vector3d(0, 3, 0), 0.1, "floor");
    world.addSphereCollider(Vector3d(0, 1, 0), 0.5, 0.2, "ball");
    world.addCapsuleCollider(Vector3d(0, 0, 0), Vector3d(0, 4, 0), 0.25, 0.4, "pole");
    ASSERT_EQ(world.colliders.size(), 3u);
    auto plane = std::dynamic_pointer_cast<PlaneCollider>(world.colliders[0]);
    auto sphere = std::dynamic_pointer_cast<SphereCollider>(world.colliders[1]);
    auto capsule = std::dynamic_pointer_cast<CapsuleCollider>(world.colliders[2]);
    ASSERT_TRUE(plane && sphere && capsule);
    EXPECT_EQ(plane->getName(), "floor");
    EXPECT_EQ(plane->getNormal(), Vector3d(0, 1, 0));
    EXPECT_EQ(plane->getFriction(), 0.1);
    EXPECT_EQ(sphere->getName(), "ball");
    EXPECT_EQ(sphere->getRadius(), 0.5);
    EXPECT_EQ(capsule->getName(), "pole");
    EXPECT_EQ(capsule->getRadius(), 0.25);
    EXPECT_EQ(capsule->getFriction(), 0.4);
    EXPECT_EQ(capsule->getEnd(), Vector3d(0, 4, 0));
    EXPECT_EQ(capsule->getPosition(), Vector3d(0, 2, 0));
}

}  // namespace
}  // namespace Kavri
