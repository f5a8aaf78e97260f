// The self-collision pass against the plain loop it must match bit for bit: each particle in
// ascending order queries the hash, and each contact with an id above it that is not joined
// to it is solved at once. Dense clouds make contacts push particles into reach of others,
// so contacts found only after earlier ones moved something are covered too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/contact_constraint.h"
#include "engine/solver.h"

namespace Kavri {
namespace {

void plainPass(Solver& solver, double dt, double thickness) {
    std::vector<Particle>& particles = solver.particles;
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(particles.size()); ++i) {
        if (particles[i].inverseMass == 0.0) {
            continue;
        }
        solver.spatialHash.query(particles, particles[i].position, thickness, found);
        const std::vector<int>& joined = solver.adjacency[i];
        for (int j : found) {
            if (j <= i || std::binary_search(joined.begin(), joined.end(), j)) {
                continue;
            }
            ContactConstraint contact(i, j, thickness, solver.collisionCompliance,
                                      solver.staticFriction, solver.dynamicFriction);
            contact.solve(particles, dt);
        }
    }
}

struct CloudCase {
    const char* name;
    int tableSize;
    int particles;
    double extent;     // edge of the cube the particles start in
    double thickness;  // also the cell size
    int passes;
};

void PrintTo(const CloudCase& c, std::ostream* os) {
    *os << c.name;
}

void fillCloud(Solver& solver, const CloudCase& c, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(0.0, c.extent);
    std::uniform_real_distribution<double> step(-0.3 * c.thickness, 0.3 * c.thickness);
    for (int i = 0; i < c.particles; ++i) {
        Particle p(Vector3d(at(random), at(random), at(random)));
        p.oldPosition = p.position + Vector3d(step(random), step(random), step(random));
        p.inverseMass = i % 11 == 0 ? 0.0 : 1.0 + (i % 3);
        solver.addParticle(p);
    }
    for (int i = 0; i + 1 < c.particles; i += 5) {
        solver.addAdjacency(i, i + 1);
    }
    solver.spatialHash = SpatialHash(c.tableSize, c.thickness);
    solver.spatialHash.build(solver.particles);
}

class SelfCollisionPass : public testing::TestWithParam<CloudCase> {};

TEST_P(SelfCollisionPass, MatchesThePlainLoopBitForBit) {
    const CloudCase& c = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        Solver solver;
        fillCloud(solver, c, seed);
        Solver plain;
        fillCloud(plain, c, seed);
        const std::vector<Particle> start = solver.particles;
        const double dt = 1.0 / 900.0;
        for (int pass = 0; pass < c.passes; ++pass) {
            solver.solveSelfCollisions(dt, c.thickness);
            plainPass(plain, dt, c.thickness);
        }
        for (int i = 0; i < c.particles; ++i) {
            const Particle& a = solver.particles[i];
            const Particle& b = plain.particles[i];
            ASSERT_EQ(std::memcmp(a.position.data(), b.position.data(), 3 * sizeof(double)), 0)
                << "seed " << seed << ", particle " << i;
            ASSERT_EQ(std::memcmp(a.oldPosition.data(), b.oldPosition.data(), 3 * sizeof(double)),
                      0)
                << "seed " << seed << ", particle " << i;
        }
        // The clouds are dense enough that contacts happened.
        int moved = 0;
        for (int i = 0; i < c.particles; ++i) {
            moved += solver.particles[i].position != start[i].position;
        }
        EXPECT_GT(moved, c.particles / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, SelfCollisionPass,
    testing::Values(
        // Below the parallel threshold, then above it, with the solver's table.
        CloudCase{"small_cloud", 10007, 300, 0.1, 0.02, 3},
        CloudCase{"large_cloud", 10007, 3000, 0.25, 0.02, 3},
        // Crowded tables: buckets mix far cells and scans walk one bucket several times.
        CloudCase{"crowded_table", 17, 1500, 0.2, 0.02, 2},
        CloudCase{"single_bucket", 1, 400, 0.1, 0.02, 2},
        // A thickness well above the spacing: long chains of contacts.
        CloudCase{"packed", 10007, 1200, 0.1, 0.03, 4},
        // Few contacts among many particles: most are passed over without a query.
        CloudCase{"sparse", 10007, 2000, 0.6, 0.02, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A particle that is not finite leaves the candidate search without a grid: every
// particle is queried, with the same outcome.
TEST(SelfCollisionPassFallback, MatchesThePlainLoopWithAParticleAtNaN) {
    const CloudCase c{"nan", 10007, 1500, 0.2, 0.02, 2};
    Solver solver;
    fillCloud(solver, c, 5);
    Solver plain;
    fillCloud(plain, c, 5);
    for (Solver* s : {&solver, &plain}) {
        s->particles[100].position.x() = std::numeric_limits<double>::quiet_NaN();
    }
    for (int pass = 0; pass < c.passes; ++pass) {
        solver.solveSelfCollisions(1.0 / 900.0, c.thickness);
        plainPass(plain, 1.0 / 900.0, c.thickness);
    }
    for (int i = 0; i < c.particles; ++i) {
        ASSERT_EQ(std::memcmp(solver.particles[i].position.data(),
                              plain.particles[i].position.data(), 3 * sizeof(double)),
                  0)
            << "particle " << i;
    }
}

}  // namespace
}  // namespace Kavri
