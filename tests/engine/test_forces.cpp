#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "engine/aerodynamic_force.h"
#include "engine/gravity_force.h"
#include "engine/parallel.h"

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

namespace Kavri {
namespace {

TEST(StaticBlock, SplitsLikeTheStaticSchedule) {
    struct Case {
        int count, threads;
        std::vector<int> begins;  // one per thread, then the end
    };
    for (const Case& c : {Case{10, 3, {0, 4, 7, 10}}, Case{2, 4, {0, 1, 2, 2, 2}},
                          Case{8, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, Case{0, 2, {0, 0, 0}}}) {
        for (int t = 0; t < c.threads; ++t) {
            const StaticBlock block = staticBlock(c.count, t, c.threads);
            EXPECT_EQ(block.begin, c.begins[t]) << c.count << "/" << c.threads << " t" << t;
            EXPECT_EQ(block.end, c.begins[t + 1]) << c.count << "/" << c.threads << " t" << t;
        }
    }
}

// Faces of different threads meet at shared particles; every addition must arrive, so the
// sums of a team equal those of one thread up to the order of the shared additions.
TEST(AerodynamicForce, TeamLosesNoAddition) {
    constexpr int kSide = 40;
    std::vector<Particle> start;
    std::vector<AeroFace> faces;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            Particle p(Vector3d(c * 0.05, 0.01 * std::sin(r + c), r * 0.05));
            p.oldPosition = p.position - Vector3d(0.001 * (r % 3), -0.002, 0.0005 * (c % 5));
            start.push_back(p);
            if (r + 1 < kSide && c + 1 < kSide) {
                const int i = r * kSide + c;
                faces.push_back({i, i + kSide, i + 1});
                faces.push_back({i + 1, i + kSide, i + kSide + 1});
            }
        }
    }
    // Faces in a scattered order, so every thread's block touches particles of others.
    std::vector<AeroFace> scattered;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        scattered.push_back(faces[(k * 761) % faces.size()]);
    }
    auto forces = [&](int threads) {
        std::vector<Particle> particles = start;
        AerodynamicForce aero(scattered, Vector3d(2, 0, 1), 1.2);
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        aero.apply(particles, 1.0 / 900.0);
        omp_set_num_threads(before);
        return particles;
    };
    const std::vector<Particle> alone = forces(1);
    const std::vector<Particle> team = forces(8);
    for (std::size_t i = 0; i < start.size(); ++i) {
        ASSERT_GT(alone[i].force.norm(), 0.0);
        EXPECT_LE((alone[i].force - team[i].force).norm(), 1e-12 * alone[i].force.norm())
            << "particle " << i;
    }
}

}  // namespace
}  // namespace Kavri
