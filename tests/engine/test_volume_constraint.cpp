/*
 * Checks VolumeConstraint on a unit cube mesh: its volume is the same for either winding and any
 * placement, one solve pulls a scaled cube most of the way back to its rest volume, and flat,
 * empty, nearly-rest or immovable inputs get no correction. The Solver tests then check that
 * addVolumeConstraint measures the list it is given and refuses any triangle index outside that
 * list or the solver's particles. They also check that a balloon scene steps to the same bits on
 * one thread and on eight.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <stdexcept>

#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/volume_constraint.h"
#include "engine/world.h"

namespace Kavri {
namespace {

// Unit cube corners (bit i of the index is the coordinate on axis i) and its twelve
// triangles, wound outward.
std::vector<Particle> cube(double edge = 1.0, const Vector3d& offset = Vector3d::Zero()) {
    std::vector<Particle> particles;
    for (int i = 0; i < 8; ++i) {
        // Index 5 is 0b101, so its corner is offset + edge * (1, 0, 1).
        particles.emplace_back(offset + edge * Vector3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    }
    return particles;
}

std::vector<Triangle> cubeSurface() {
    return {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
}

// Swapping two corners of every triangle turns each one's winding around, so the outward cube
// becomes inward.
std::vector<Triangle> reversed(std::vector<Triangle> triangles) {
    for (Triangle& t : triangles) {
        std::swap(t.b, t.c);
    }
    return triangles;
}

TEST(VolumeConstraint, CubeVolumeIgnoresWindingAndPlacement) {
    const auto surface = cubeSurface();
    VolumeConstraint c(surface, cube(), 0.0);
    EXPECT_NEAR(c.computeVolume(cube()), 1.0, 1e-12);
    EXPECT_NEAR(c.computeVolume(cube(1.0, Vector3d(3, -2, 5))), 1.0, 1e-12);
    EXPECT_NEAR(c.computeVolume(cube(2.0)), 8.0, 1e-12);
    // The rest volume from inward triangles is still +1, not -1, so the measured volume does not
    // carry the winding's sign.
    VolumeConstraint r(reversed(surface), cube(), 0.0);
    EXPECT_NEAR(r.getRestVolume(), 1.0, 1e-12);
}

TEST(VolumeConstraint, SolveRestoresAnInflatedCube) {
    auto particles = cube(1.1);
    VolumeConstraint c(cubeSurface(), cube(), 0.0);
    // The cube of edge 1.1 holds 1.331, so the error before is 0.331, and one solve must bring it
    // under 0.0662.
    const double before = std::abs(c.computeVolume(particles) - 1.0);
    c.solve(particles, 0.01);
    EXPECT_LT(std::abs(c.computeVolume(particles) - 1.0), 0.2 * before);
    EXPECT_LT(c.getLambda(), 0.0);
}

// The gradient is that of the relative, unsigned error: one rigid solve removes most of the
// error for any size and either winding, instead of overshooting by 1 / restVolume.
TEST(VolumeConstraint, RigidSolveConvergesForAnySizeAndWinding) {
    for (double edge : {0.1, 0.3, 3.0}) {
        for (bool inward : {false, true}) {
            const auto surface = inward ? reversed(cubeSurface()) : cubeSurface();
            VolumeConstraint c(surface, cube(edge), 0.0);
            // Every edge is scaled by 1.05, so the relative error is 1.05^3 - 1 = 0.157625
            // whatever the edge, and after the solve it must fall below about 0.0079.
            auto particles = cube(1.05 * edge);
            const double before = std::abs(c.computeVolume(particles) / c.getRestVolume() - 1.0);
            c.solve(particles, 0.01);
            const double after = std::abs(c.computeVolume(particles) / c.getRestVolume() - 1.0);
            EXPECT_LT(after, 0.05 * before) << edge << (inward ? " inward" : " outward");
        }
    }
}

TEST(VolumeConstraint, NoCorrectionCases) {
    struct Case {
        const char* name;
        std::vector<Triangle> triangles;
        std::vector<Particle> rest;
        std::vector<Particle> current;
    };
    // Dropping every corner to z = 0 gives a flat cube whose rest volume is zero.
    auto flat = cube();
    for (Particle& p : flat) {
        p.position.z() = 0.0;
    }
    // (1 + 1e-7)^3 is about 1 + 3e-7, which is inside the 1e-6 the case name allows.
    auto nearlyRest = cube(1.0 + 1e-7);
    const Case cases[] = {
        {"no triangles", {}, cube(), cube(2.0)},
        {"flat surface", cubeSurface(), flat, cube(2.0)},
        {"within 1e-6 of the rest volume", cubeSurface(), cube(), nearlyRest},
    };
    for (const Case& k : cases) {
        VolumeConstraint c(k.triangles, k.rest, 0.0);
        auto particles = k.current;
        c.solve(particles, 0.01);
        // Positions must match bit for bit and getLambda() must stay exactly zero: the test wants
        // no correction at all, not just a small one.
        for (std::size_t i = 0; i < particles.size(); ++i) {
            EXPECT_EQ(particles[i].position, k.current[i].position) << k.name << " " << i;
        }
        EXPECT_EQ(c.getLambda(), 0.0) << k.name;
    }
}

TEST(VolumeConstraint, ImmovableRigidSurfaceStaysFinite) {
    auto particles = cube(1.5);
    for (Particle& p : particles) {
        // Zero inverse mass on every particle means no particle may move, so corner 7 stays at 1.5
        // * (1, 1, 1), and getLambda() must still come out finite.
        p.setInverseMass(0.0);
    }
    VolumeConstraint c(cubeSurface(), cube(), 0.0);
    c.solve(particles, 0.01);
    EXPECT_EQ(particles[7].position, Vector3d(1.5, 1.5, 1.5));
    EXPECT_TRUE(std::isfinite(c.getLambda()));
}

TEST(SolverVolume, ReturnsTheVolumeOfTheGivenList) {
    Solver solver;
    for (const Particle& p : cube()) {
        solver.addParticle(p);
    }
    // graphValid is set to true first, so the test can see addVolumeConstraint clear it.
    solver.graphValid = true;
    // The returned 8 is the volume of cube(2.0), the list passed in, not of the unit cube the
    // solver holds. No entry of adjacency gains a neighbour from the new constraint.
    EXPECT_NEAR(solver.addVolumeConstraint(cubeSurface(), cube(2.0), 0.0), 8.0, 1e-12);
    EXPECT_EQ(solver.constraints.size(), 1u);
    EXPECT_FALSE(solver.graphValid);
    for (const auto& list : solver.adjacency) {
        EXPECT_TRUE(list.empty());
    }
}

TEST(SolverVolume, IndexOutsideEitherListAddsNothing) {
    Solver solver;
    for (const Particle& p : cube()) {
        solver.addParticle(p);
    }
    auto longer = cube();
    longer.emplace_back(Vector3d(5, 5, 5));
    struct Case {
        const char* name;
        Triangle bad;
        std::vector<Particle> list;
    };
    const Case cases[] = {{"negative", {0, -1, 2}, cube()},
                          {"past the given list", {0, 1, 8}, cube()},
                          {"past the solver's particles", {0, 1, 8}, longer}};
    for (const Case& k : cases) {
        auto triangles = cubeSurface();
        triangles.push_back(k.bad);
        EXPECT_THROW(solver.addVolumeConstraint(triangles, k.list, 0.0), std::out_of_range)
            << k.name;
    }
    EXPECT_TRUE(solver.constraints.empty());
}

// The volume constraint shares a colour batch with edges that move its particles; run on the
// calling thread after them, the result cannot depend on the number of threads.
TEST(SolverVolume, BalloonIsTheSameOnOneAndEightThreads) {
    // Each run builds the whole scene by itself. It sets the thread limit for the run and puts the
    // previous limit back afterwards.
    auto run = [](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        Solver solver;
        World world;
        world.addForce(std::make_shared<GravityForce>(Vector3d(0.3, -9.81, 0.1)));
        for (const Particle& p : cube(1.0, Vector3d(0, 1, 0))) {
            solver.addParticle(p);
        }
        for (const Triangle& t : cubeSurface()) {
            solver.addDistanceConstraint(t.a, t.b, 1e-4);
        }
        solver.addPin(0, solver.particles[0].position, 0.0);
        // Rest volume 1.728 against edges of length 1: the two kinds fight over the corners.
        solver.addVolumeConstraint(cubeSurface(), cube(1.2), 0.0);
        solver.setSubsteps(5);
        for (int f = 0; f < 3; ++f) {
            solver.update(world, 1.0 / 60.0);
        }
        omp_set_num_threads(saved);
        return solver.particles;
    };
    const auto serial = run(1);
    const auto parallel = run(8);
    // Corner 7 starts at (1, 2, 1) because the cube is raised by 1 on y. A move of more than 1e-3
    // from there shows that the scene did step.
    EXPECT_GT((serial[7].position - Vector3d(1, 2, 1)).norm(), 1e-3);  // it did move
    for (std::size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(serial[i].position, parallel[i].position) << i;
    }
}

}  // namespace
}  // namespace Kavri
