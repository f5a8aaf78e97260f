/*
 * Checks Particle's damped Verlet step, force accumulation, inverse-mass rules and velocity, and
 * the ordering of Edge. addForce stores the force already scaled by inverse mass, and integrate
 * clears it; a particle with zero or negative inverse mass keeps its position through integrate.
 */
#include <gtest/gtest.h>

#include "engine/particle.h"
#include "engine/records.h"

namespace Kavri {
namespace {

TEST(Particle, ConstructionDefaults) {
    Particle p(Vector3d(1, 2, 3));
    EXPECT_EQ(p.getPosition(), Vector3d(1, 2, 3));
    EXPECT_EQ(p.getOldPosition(), Vector3d(1, 2, 3));
    EXPECT_EQ(p.force, Vector3d::Zero());
    EXPECT_EQ(p.getInverseMass(), 1.0);
    EXPECT_EQ(p.damping, 0.99);
}

TEST(Particle, IntegrateDampedVerlet) {
    Particle p(Vector3d(1, 0, 0));
    p.setOldPosition(Vector3d::Zero());
    // Velocity 1 times damping 0.99 gives 1.99; the old position takes the previous position.
    p.integrate(1.0);
    EXPECT_DOUBLE_EQ(p.position.x(), 1.99);
    EXPECT_EQ(p.oldPosition, Vector3d(1, 0, 0));

    Particle rest(Vector3d(0.5, 0.5, 0.5));
    rest.integrate(0.1);
    EXPECT_EQ(rest.position, Vector3d(0.5, 0.5, 0.5));
}

TEST(Particle, ForceAddsAccelerationTimesDtSquared) {
    Particle p(Vector3d::Zero());
    p.setInverseMass(0.5);
    // Stored as acceleration: -10 times 0.5 gives -5, and a 0.1 step adds -5 * 0.01 = -0.05.
    p.addForce(Vector3d(0, -10, 0));
    EXPECT_EQ(p.force, Vector3d(0, -5, 0));
    p.integrate(0.1);
    EXPECT_NEAR(p.position.y(), -0.05, 1e-15);
    EXPECT_EQ(p.force, Vector3d::Zero());
}

TEST(Particle, FixedOrNegativeInverseMassDoesNotMove) {
    for (double w : {0.0, -1.0}) {
        Particle p(Vector3d(1, 1, 1));
        p.setOldPosition(Vector3d(0, 0, 0));
        p.setInverseMass(w);
        p.force = Vector3d(3, 3, 3);
        p.integrate(1.0);
        EXPECT_EQ(p.position, Vector3d(1, 1, 1)) << w;
        EXPECT_EQ(p.oldPosition, p.position) << w;
        EXPECT_EQ(p.force, Vector3d::Zero()) << w;
    }
}

TEST(Particle, AddMassAccumulatesInverse) {
    Particle p(Vector3d::Zero());
    p.addMass(0.5);
    EXPECT_DOUBLE_EQ(p.getInverseMass(), 1.0 / 1.5);
    Particle fixed(Vector3d::Zero());
    fixed.setInverseMass(0.0);
    fixed.addMass(2.0);
    EXPECT_EQ(fixed.getInverseMass(), 0.0);
    fixed.addForce(Vector3d(1, 1, 1));
    EXPECT_EQ(fixed.force, Vector3d::Zero());
    Particle negative(Vector3d::Zero());
    negative.setInverseMass(-1.0);
    negative.addMass(0.5);
    // addMass adds to the mass 1/w even when w is negative: 1/(-1 + 0.5) = -2.
    EXPECT_DOUBLE_EQ(negative.getInverseMass(), 1.0 / (-1.0 + 0.5));
}

TEST(Particle, VelocityBelowThresholdIsZero) {
    Particle p(Vector3d(1, 0, 0));
    p.setOldPosition(Vector3d::Zero());
    EXPECT_EQ(p.getVelocity(0.0), Vector3d::Zero());
    // Velocity is (position - oldPosition) / dt, but zero for dt below a cutoff between 5e-8 and
    // 1e-7.
    EXPECT_EQ(p.getVelocity(5e-8), Vector3d::Zero());
    EXPECT_EQ(p.getVelocity(1e-7), Vector3d(1e7, 0, 0));
}

TEST(Particle, ParallelAddForceLosesNothing) {
    Particle p(Vector3d::Zero());
    const int n = 100000;
#pragma omp parallel for
    // The sum is exact in doubles in any order, so a lost update under OpenMP shows as a mismatch.
    for (int i = 0; i < n; ++i) {
        p.addForce(Vector3d(1, 2, 0.5));
    }
    EXPECT_EQ(p.force, Vector3d(n, 2.0 * n, 0.5 * n));
}

TEST(Edge, OrderedPairs) {
    // Edge keeps its ends ordered, a <= b, and compares by a, then b.
    EXPECT_EQ(Edge(5, 3), Edge(3, 5));
    EXPECT_EQ(Edge(5, 3).a, 3);
    EXPECT_LT(Edge(3, 4), Edge(5, 3));
    EXPECT_LT(Edge(5, 3), Edge(4, 5));
    EXPECT_EQ(Edge(4, 0).a, 0);
    EXPECT_EQ(Edge(4, 0).b, 4);
    EXPECT_LT(Edge(4, 0), Edge(3, 4));
}

}  // namespace
}  // namespace Kavri
