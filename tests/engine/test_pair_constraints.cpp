/*
 * Checks one solve of the distance, stitch, pin and contact constraints on one or two particles
 * against hand-worked positions and accumulated lambda. Each test builds particles with `pair`,
 * makes a constraint over indices 0 and 1, calls solve once and reads positions and getLambda. For
 * distance and stitch constraints, degenerate inputs are expected to leave particles and lambda
 * untouched; the last contact test checks that a zero inverse-mass sum still gives finite results.
 */
#include <gtest/gtest.h>

#include "engine/contact_constraint.h"
#include "engine/distance_constraint.h"
#include "engine/pin_constraint.h"
#include "engine/stitch_constraint.h"

namespace Kavri {
namespace {

// Inverse mass 0 marks a fixed particle; a negative weight is used to make the pair's sum zero.
std::vector<Particle> pair(const Vector3d& a, const Vector3d& b, double wA = 1.0, double wB = 1.0) {
    std::vector<Particle> particles{Particle(a), Particle(b)};
    particles[0].setInverseMass(wA);
    particles[1].setInverseMass(wB);
    return particles;
}

TEST(DistanceConstraint, RigidStretchMovesEachHalfway) {
    auto particles = pair(Vector3d(0, 0, 0), Vector3d(1.2, 0, 0));
    // The 1.2 gap against rest 1.0 gives C = 0.2 over an inverse-mass sum of 2, so dLambda = -0.1
    // and each end moves 0.1 inward: 0 to 0.1, 1.2 to 1.1.
    DistanceConstraint c(0, 1, 1.0, 0.0);
    c.solve(particles, 0.01);
    EXPECT_NEAR(particles[0].position.x(), 0.1, 1e-12);
    EXPECT_NEAR(particles[1].position.x(), 1.1, 1e-12);
    EXPECT_NEAR(c.getLambda(), -0.2 / 2.0, 1e-12);
}

// One compliance field for every kind: the distance constraint keeps its own in the base.
TEST(DistanceConstraint, KeepsItsComplianceInTheBaseField) {
    // Derives only to reach the protected Constraint::compliance, so the base field can be
    // compared with getCompliance.
    struct Probe : DistanceConstraint {
        using DistanceConstraint::DistanceConstraint;
        double baseCompliance() const { return Constraint::compliance; }
    };
    const Probe c(0, 1, 1.0, 2.5e-4);
    EXPECT_EQ(c.baseCompliance(), 2.5e-4);
    EXPECT_EQ(c.getCompliance(), 2.5e-4);
}

TEST(DistanceConstraint, CompliantStepFollowsXpbd) {
    auto particles = pair(Vector3d(0, 0, 0), Vector3d(1.5, 0, 0), 1.0, 0.5);
    const double compliance = 1e-3, dt = 0.1;
    DistanceConstraint c(0, 1, 1.0, compliance);
    c.solve(particles, dt);
    // alphaTilde = 1e-3 / 0.01 = 0.1 and C = 0.5 over weights 1 + 0.5, so dLambda = -0.5 / 1.6 =
    // -0.3125; lambda starts at zero, so one solve leaves it equal to dLambda.
    const double alphaTilde = compliance / (dt * dt);
    const double dLambda = -0.5 / (1.5 + alphaTilde);
    EXPECT_DOUBLE_EQ(c.getLambda(), dLambda);
    // Each end moves by its own inverse mass times dLambda: A 0.3125 toward B, B 0.15625 toward A.
    EXPECT_DOUBLE_EQ(particles[0].position.x(), -dLambda);
    EXPECT_DOUBLE_EQ(particles[1].position.x(), 1.5 + 0.5 * dLambda);
}

TEST(DistanceConstraint, DegenerateCasesDoNothing) {
    struct Case {
        const char* name;
        Vector3d b;
        double wA, wB;
    };
    // A zero inverse-mass sum and a 5e-7 gap are both expected to end the solve with no effect.
    for (const Case& k : {Case{"both fixed", Vector3d(2, 0, 0), 0.0, 0.0},
                          Case{"coincident", Vector3d(5e-7, 0, 0), 1.0, 1.0}}) {
        auto particles = pair(Vector3d::Zero(), k.b, k.wA, k.wB);
        DistanceConstraint c(0, 1, 1.0, 0.0);
        // A nonzero starting lambda shows the early return neither resets it nor adds to it.
        c.setLambda(0.25);
        c.solve(particles, 0.01);
        EXPECT_EQ(particles[0].position, Vector3d::Zero()) << k.name;
        EXPECT_EQ(particles[1].position, k.b) << k.name;
        EXPECT_EQ(c.getLambda(), 0.25) << k.name;
    }
}

TEST(StitchConstraint, PullsTogetherAndIgnoresCoincident) {
    auto particles = pair(Vector3d(0, 0, 0), Vector3d(0, 1, 0));
    // The points 1 apart end on one point; in the second case a 1e-7 gap counts as already joined,
    // so nothing moves and lambda stays 0.
    StitchConstraint s(0, 1, 0.0);
    s.solve(particles, 0.01);
    EXPECT_NEAR((particles[0].position - particles[1].position).norm(), 0.0, 1e-12);

    auto close = pair(Vector3d(0, 0, 0), Vector3d(0, 1e-7, 0));
    StitchConstraint t(0, 1, 0.0);
    t.solve(close, 0.01);
    EXPECT_EQ(close[1].position, Vector3d(0, 1e-7, 0));
    EXPECT_EQ(t.getLambda(), 0.0);
}

TEST(PinConstraint, RigidPinLandsOnTargetFixedParticleStays) {
    std::vector<Particle> particles{Particle(Vector3d(1, 2, 3))};
    PinConstraint pin(0, Vector3d(0, 0, 0), 0.0);
    pin.solve(particles, 0.01);
    EXPECT_NEAR(particles[0].position.norm(), 0.0, 1e-15);

    particles[0] = Particle(Vector3d(1, 2, 3));
    particles[0].setInverseMass(0.0);
    pin.solve(particles, 0.01);
    EXPECT_EQ(particles[0].position, Vector3d(1, 2, 3));
}

TEST(ContactConstraint, Separation) {
    struct Case {
        const char* name;
        double xB;
        double wA, wB;
        double expectA, expectB;
    };
    // Thickness 0.1, compliance 0: at 0.2 nothing happens; at 0.04 the 0.06 overlap is split by
    // inverse mass, 0.03 each way when both are free, all of it to B when A is fixed. Lambda stays
    // 0 in each case.
    const double thickness = 0.1;
    for (const Case& k : {
             Case{"apart", 0.2, 1.0, 1.0, 0.0, 0.2},
             Case{"both free", 0.04, 1.0, 1.0, -0.03, 0.07},
             Case{"A fixed", 0.04, 0.0, 1.0, 0.0, 0.1},
         }) {
        auto particles = pair(Vector3d::Zero(), Vector3d(k.xB, 0, 0), k.wA, k.wB);
        ContactConstraint c(0, 1, thickness, 0.0, 0.3, 0.3);
        c.solve(particles, 0.01);
        EXPECT_NEAR(particles[0].position.x(), k.expectA, 1e-12) << k.name;
        EXPECT_NEAR(particles[1].position.x(), k.expectB, 1e-12) << k.name;
        EXPECT_EQ(c.getLambda(), 0.0) << k.name;
    }
}

TEST(ContactConstraint, StaticFrictionCancelsSmallTangentialSlip) {
    auto particles = pair(Vector3d::Zero(), Vector3d(0.05, 0, 0));
    // Only A moves, 0.001 along y, across a contact whose normal is x; B lies 0.05 inside the
    // thickness.
    particles[0].setOldPosition(Vector3d(0, -0.001, 0));  // A slid 1 mm along y
    ContactConstraint c(0, 1, 0.1, 0.0, 0.5, 0.5);
    c.solve(particles, 0.01);
    // dLambda = 0.025; static since 0.5 * 0.025 > 0.001: each side takes half the slip.
    EXPECT_NEAR(particles[0].position.y(), -0.0005, 1e-15);
    EXPECT_NEAR(particles[1].position.y(), 0.0005, 1e-15);
}

TEST(ContactConstraint, ZeroInverseMassSumSkipsFrictionWithoutNaN) {
    // w = 0 with a positive compliance: friction would divide by zero.
    auto particles = pair(Vector3d::Zero(), Vector3d(0.05, 0, 0), 1.0, -1.0);
    particles[0].setOldPosition(Vector3d(0, -0.01, 0));
    ContactConstraint c(0, 1, 0.1, 1e-6, 0.3, 0.3);
    const double dt = 0.01;
    c.solve(particles, dt);
    // Inverse masses 1 and -1 sum to 0, so the denominator is alphaTilde alone, 1e-6 / 1e-4 =
    // 0.01, and dLambda = 0.05 / 0.01 = 5: both particles move 5 toward -x.
    const double dLambda = 0.05 / (1e-6 / (dt * dt));
    for (const Particle& p : particles) {
        EXPECT_TRUE(p.position.allFinite());
        EXPECT_TRUE(p.oldPosition.allFinite());
    }
    EXPECT_NEAR(particles[0].position.x(), -dLambda, 1e-9);
    EXPECT_NEAR(particles[1].position.x(), 0.05 - dLambda, 1e-9);
    EXPECT_EQ(particles[0].oldPosition, Vector3d(0, -0.01, 0));
}

}  // namespace
}  // namespace Kavri
