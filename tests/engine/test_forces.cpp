#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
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

// The faces are checked against every new particle count, the first one (even an empty
// array) included, and a refused array leaves the force usable on a valid one.
TEST(AerodynamicForce, ChecksEveryNewParticleCount) {
    AerodynamicForce aero({{0, 1, 2}}, Vector3d(0, 0, 1), 1.0);
    std::vector<Particle> none;
    EXPECT_THROW(aero.apply(none, 0.01), std::out_of_range);
    auto particles = triangleAtRest();
    aero.apply(particles, 0.01);
    std::vector<Particle> two(particles.begin(), particles.begin() + 2);
    EXPECT_THROW(aero.apply(two, 0.01), std::out_of_range);
    EXPECT_EQ(two[0].force, particles[0].force);
    aero.apply(particles, 0.01);
    EXPECT_EQ(aero.getTime(), 0.02);
    EXPECT_GT(particles[2].force.z(), 0.0);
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

// One thread walking the faces in index order, each adding its share to a, b and c: the
// sums every team must reproduce to the bit.
void serialAerodynamics(std::vector<Particle>& particles, const std::vector<AeroFace>& faces,
                        const Vector3d& windVelocity, double density, double time, double dt) {
    const Vector3d wind = windVelocity * ((0.5 * std::sin(5.0 * time) + 0.5) + 1.0);
    for (const AeroFace& f : faces) {
        Particle& a = particles[f.a];
        Particle& b = particles[f.b];
        Particle& c = particles[f.c];
        const Vector3d r = (a.getVelocity(dt) + b.getVelocity(dt) + c.getVelocity(dt)) / 3.0 - wind;
        const double rNorm = r.norm();
        const Vector3d normal = (b.position - a.position).cross(c.position - a.position);
        const double area = 0.5 * normal.norm();
        if (rNorm < 1e-4 || area < 1e-6) {
            continue;
        }
        const Vector3d n = normal / normal.norm();
        const Vector3d share = -0.5 * density * rNorm * rNorm * area * (r.dot(n) / rNorm) * n / 3.0;
        for (Particle* p : {&a, &b, &c}) {
            p->force += share * p->inverseMass;
        }
    }
}

struct WindScene {
    std::vector<Particle> particles;
    std::vector<AeroFace> faces;
    int collinear = 0;  // first of the three particles only a collinear face names
    int withWind = 0;   // first of the three of the face moving with the second step's wind
};

constexpr double kFirstStep = 1.0 / 900.0;
constexpr double kSecondStep = 1.0 / 600.0;
const Vector3d kWind(2, 0, 1);
constexpr double kDensity = 1.2;

// A waving grid whose faces come in a scattered order, so every block of faces meets
// particles of the others, with forces and masses already set; then a face that names a
// particle twice, a collinear face and a face moving with the second step's wind.
WindScene windScene() {
    constexpr int kSide = 40;
    WindScene scene;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    std::vector<AeroFace> grid;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            Particle p(Vector3d(c * 0.05, 0.01 * std::sin(r + c), r * 0.05));
            p.oldPosition =
                p.position - 0.002 * Vector3d(jitter(random), jitter(random), jitter(random));
            p.force = Vector3d(jitter(random), jitter(random), jitter(random));
            p.inverseMass = (r + c) % 7 == 0 ? 0.0 : 1.0 / (1.0 + 0.5 * (c % 3));
            scene.particles.push_back(p);
            if (r + 1 < kSide && c + 1 < kSide) {
                const int i = r * kSide + c;
                grid.push_back({i, i + kSide, i + 1});
                grid.push_back({i + 1, i + kSide, i + kSide + 1});
            }
        }
    }
    for (std::size_t k = 0; k < grid.size(); ++k) {
        scene.faces.push_back(grid[(k * 761) % grid.size()]);
    }
    scene.faces.insert(scene.faces.begin() + 1000, {41, 41, 42});
    const double secondGust = (0.5 * std::sin(5.0 * (kFirstStep + kSecondStep)) + 0.5) + 1.0;
    const Vector3d withWind = kWind * secondGust * kSecondStep;
    const Vector3d corners[] = {{0, 1, 0},   {0.1, 1, 0}, {0.2, 1, 0},
                                {0, 1.5, 0}, {1, 1.5, 0}, {0, 2.5, 0}};
    for (int k = 0; k < 6; ++k) {
        Particle p(corners[k]);
        p.oldPosition = p.position - (k < 3 ? Vector3d(0, 0.01, 0.02) : withWind);
        p.force = Vector3d(-0.0, -0.0, -0.0);
        scene.particles.push_back(p);
    }
    scene.collinear = kSide * kSide;
    scene.withWind = scene.collinear + 3;
    const int c = scene.collinear;
    const int w = scene.withWind;
    scene.faces.insert(scene.faces.begin() + 2000, {c, c + 1, c + 2});
    scene.faces.push_back({w, w + 1, w + 2});
    return scene;
}

class AerodynamicTeam : public testing::TestWithParam<int> {};

// Two applies on one force object, the second after the face moving with the wind has
// acted once: each particle's sums equal the serial walk's bit for bit on any team.
TEST_P(AerodynamicTeam, EqualsTheSerialFaceOrderBitForBit) {
    WindScene scene = windScene();
    std::vector<Particle> expected = scene.particles;
    serialAerodynamics(expected, scene.faces, kWind, kDensity, kFirstStep, kFirstStep);
    const std::vector<Particle> afterFirst = expected;
    serialAerodynamics(expected, scene.faces, kWind, kDensity, kFirstStep + kSecondStep,
                       kSecondStep);

    AerodynamicForce aero(scene.faces, kWind, kDensity);
    auto applyAndCompare = [&](double dt, const std::vector<Particle>& want, const char* which) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(GetParam());
        aero.apply(scene.particles, dt);
        omp_set_num_threads(before);
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(std::memcmp(want[i].force.data(), scene.particles[i].force.data(),
                                  sizeof(Vector3d)),
                      0)
                << which << " apply, particle " << i;
        }
    };
    applyAndCompare(kFirstStep, afterFirst, "first");
    applyAndCompare(kSecondStep, expected, "second");
    // The walk is not vacuous: the wind reached the grid, the face moving with it acted in
    // the first apply only, and the collinear face added nothing, not even a zero.
    const std::vector<Particle> start = windScene().particles;
    int reached = 0;
    for (int i = 0; i < scene.collinear; ++i) {
        reached += expected[i].force != start[i].force;
    }
    EXPECT_GT(reached, 1000);
    EXPECT_NE(afterFirst[scene.withWind].force, Vector3d::Zero());
    EXPECT_EQ(expected[scene.withWind].force, afterFirst[scene.withWind].force);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::signbit(scene.particles[scene.collinear + k].force.y())) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Teams, AerodynamicTeam, testing::Values(1, 3, 8));

}  // namespace
}  // namespace Kavri
