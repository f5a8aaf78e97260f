#include <gtest/gtest.h>

#include <cmath>

#include "engine/force.h"

namespace Kavri {
namespace {

TEST(GravityForce, ScaledByInverseMass) {
    std::vector<Particle> particles(3, Particle(Vector3d::Zero()));
    particles[1].setInverseMass(0.0);
    particles[2].setInverseMass(0.5);
    GravityForce gravity(Vector3d(0, -10, 0));
    gravity.apply(particles, 0.01);
    EXPECT_EQ(particles[0].force, Vector3d(0, -10, 0));
    EXPECT_EQ(particles[1].force, Vector3d::Zero());
    EXPECT_EQ(particles[2].force, Vector3d(0, -5, 0));
}

// A unit right triangle in the xy plane (area 0.5), normal along z.
std::vector<Particle> triangleAtRest() {
    return {Particle(Vector3d(0, 0, 0)), Particle(Vector3d(1, 0, 0)), Particle(Vector3d(0, 1, 0))};
}

TEST(AerodynamicForce, ThresholdsOnDt) {
    auto particles = triangleAtRest();
    AerodynamicForce aero({{0, 1, 2}}, Vector3d(0, 0, 1), 1.0);
    aero.apply(particles, 1e-7);
    EXPECT_EQ(aero.getTime(), 0.0);
    EXPECT_EQ(particles[0].force, Vector3d::Zero());
    aero.apply(particles, 1e-6);
    EXPECT_EQ(aero.getTime(), 1e-6);
}

TEST(AerodynamicForce, WindAlongNormalGivesEqualThirds) {
    auto particles = triangleAtRest();
    const double dt = 0.01, density = 1.2;
    AerodynamicForce aero({{0, 1, 2}}, Vector3d(0, 0, 2), density);
    aero.apply(particles, dt);
    const double gust = 1.5 + 0.5 * std::sin(5 * dt);
    const double speed = 2 * gust;  // relative velocity r = -wind
    // F = -0.5 rho |r| A (r . n) n with r = (0, 0, -speed), A = 0.5, n = z.
    const double fz = -0.5 * density * speed * 0.5 * (-speed);
    for (const Particle& p : particles) {
        EXPECT_NEAR(p.force.z(), fz / 3, 1e-12);
        EXPECT_EQ(p.force.x(), 0.0);
        EXPECT_EQ(p.force.y(), 0.0);
    }
}

TEST(AerodynamicForce, NoForceCases) {
    struct Case {
        const char* name;
        Vector3d wind;
        Vector3d c;
    };
    for (const Case& k : {Case{"calm at rest", Vector3d::Zero(), Vector3d(0, 1, 0)},
                          Case{"wind in the plane", Vector3d(3, 1, 0), Vector3d(0, 1, 0)},
                          Case{"degenerate face", Vector3d(0, 0, 1), Vector3d(2, 0, 0)}}) {
        auto particles = triangleAtRest();
        particles[2] = Particle(k.c);
        AerodynamicForce aero({{0, 1, 2}}, k.wind, 1.0);
        aero.apply(particles, 0.01);
        for (const Particle& p : particles) {
            EXPECT_EQ(p.force, Vector3d::Zero()) << k.name;
        }
    }
}

TEST(AerodynamicForce, FaceOutsideParticlesThrowsBeforeAnything) {
    auto particles = triangleAtRest();
    AerodynamicForce aero({{0, 1, 2}, {0, 1, 3}}, Vector3d(0, 0, 1), 1.0);
    EXPECT_THROW(aero.apply(particles, 0.01), std::out_of_range);
    EXPECT_EQ(aero.getTime(), 0.0);
    for (const Particle& p : particles) {
        EXPECT_EQ(p.force, Vector3d::Zero());
    }
    AerodynamicForce negative({{0, -1, 2}}, Vector3d(0, 0, 1), 1.0);
    EXPECT_THROW(negative.apply(particles, 0.01), std::out_of_range);
}

}  // namespace
}  // namespace Kavri
