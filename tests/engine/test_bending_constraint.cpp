/*
 * Checks a four-particle bending constraint that folds wings C and D about hinge A-B toward a rest
 * angle. It covers single solves checked against a fold angle measured independently, degenerate
 * inputs that must change nothing, how the solver links the constraint into the particle graph,
 * and whole cloths with bending that must stay exactly at rest. hinge builds the particles for a
 * given fold, and foldAngle reads the angle before and after a solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/bending_constraint.h"
#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/obj_loader.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {
namespace {

constexpr double kPi = std::numbers::pi;

// Hinge A-B along x; wing C in the xy plane at +y, wing D folded by `fold` radians out of
// the plane (0 = flat, wings on opposite sides of the hinge).
std::vector<Particle> hinge(double fold) {
    // For fold 0, D is at (0.5, -1, 0), opposite C; a non-zero fold turns D about the hinge line,
    // out of the xy plane.
    return {Particle(Vector3d(0, 0, 0)), Particle(Vector3d(1, 0, 0)), Particle(Vector3d(0.5, 1, 0)),
            Particle(Vector3d(0.5, -std::cos(fold), std::sin(fold)))};
}

// Unsigned fold angle measured independently of the constraint: pi minus the angle between
// the wings' directions perpendicular to the hinge.
double foldAngle(const std::vector<Particle>& p) {
    const Vector3d e = (p[1].position - p[0].position).normalized();
    Vector3d c = p[2].position - p[0].position;
    Vector3d d = p[3].position - p[0].position;
    // Removing each wing's component along the hinge leaves its direction perpendicular to it.
    // Flat wings then point opposite ways, the dot is -1, and the fold is pi - pi = 0.
    c -= c.dot(e) * e;
    d -= d.dot(e) * e;
    // The clamp keeps acos defined when rounding pushes the dot just past ±1. The result lies in
    // [0, pi], so folds of 0.6 and -0.6 both read 0.6.
    return kPi - std::acos(std::clamp(c.normalized().dot(d.normalized()), -1.0, 1.0));
}

// A hinge already at its rest angle must come out bit-for-bit unchanged, with no multiplier.
TEST(BendingConstraint, FlatHingeAtFlatRestDoesNothing) {
    auto particles = hinge(0.0);
    const auto before = particles;
    BendingConstraint c(0, 1, 2, 3, 0.0, 0.0);
    c.solve(particles, 0.01);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(particles[i].position, before[i].position) << i;
    }
    EXPECT_EQ(c.getLambda(), 0.0);
}

// A flat hinge is at the far end from a rest angle of pi; one solve only has to fold it by more
// than 0.1 radians.
TEST(BendingConstraint, FlatHingeWithRestPiIsFolded) {
    auto particles = hinge(0.0);
    BendingConstraint c(0, 1, 2, 3, kPi, 0.0);
    c.solve(particles, 0.01);
    EXPECT_GT(foldAngle(particles), 0.1);
}

// Both fold directions, toward and away from flat: one rigid solve takes most of the way.
TEST(BendingConstraint, OneSolveMovesTowardTheRestAngle) {
    struct Case {
        double fold, rest;
    };
    // Each case must cut the angle error below 0.3 of its starting value. Fold 0.6 with rest 0
    // starts 0.6 off and must end under 0.18; fold -2.0 reads 2.0 and must end within 0.15 of 2.5.
    for (const Case& k : {Case{0.6, 0.0}, Case{-0.6, 0.0}, Case{0.3, 1.2}, Case{-0.3, 1.2},
                          Case{2.0, 1.5}, Case{-2.0, 2.5}}) {
        auto particles = hinge(k.fold);
        const double before = std::abs(foldAngle(particles) - k.rest);
        BendingConstraint c(0, 1, 2, 3, k.rest, 0.0);
        c.solve(particles, 0.01);
        const double after = std::abs(foldAngle(particles) - k.rest);
        EXPECT_LT(after, 0.3 * before) << "fold " << k.fold << " rest " << k.rest;
    }
}

TEST(BendingConstraint, CorrectionKeepsTheCentreOfMass) {
    auto particles = hinge(0.8);
    Vector3d centre = Vector3d::Zero();
    for (const Particle& p : particles) {
        centre += p.position;
    }
    BendingConstraint c(0, 1, 2, 3, 0.2, 0.0);
    c.solve(particles, 0.01);
    Vector3d after = Vector3d::Zero();
    for (const Particle& p : particles) {
        after += p.position;
    }
    // The unweighted sum of positions stays put; the four particles are built alike, so this sum
    // tracks their centre of mass.
    EXPECT_NEAR((after - centre).norm(), 0.0, 1e-12);
    EXPECT_NE(c.getLambda(), 0.0);
}

TEST(BendingConstraint, DegenerateCasesDoNothing) {
    struct Case {
        const char* name;
        std::vector<Particle> particles;
        double dt;
    };
    auto collinear = hinge(0.5);
    // C at (3, 0, 0) lies on the hinge line, so wing C has no direction off the hinge.
    collinear[2].setPosition(Vector3d(3, 0, 0));
    auto shortHinge = hinge(0.5);
    // A hinge 5e-7 long, under the 1e-6 limit the case is named for.
    shortHinge[1].setPosition(Vector3d(5e-7, 0, 0));
    const Case cases[] = {{"collinear wing", collinear, 0.01},
                          {"hinge shorter than 1e-6", shortHinge, 0.01},
                          {"dt below 1e-6", hinge(0.5), 5e-7}};
    for (const Case& k : cases) {
        auto particles = k.particles;
        BendingConstraint c(0, 1, 2, 3, 0.0, 0.0);
        // Each degenerate case must leave every position and the multiplier exactly as they were.
        c.solve(particles, k.dt);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(particles[i].position, k.particles[i].position) << k.name << " " << i;
        }
        EXPECT_EQ(c.getLambda(), 0.0) << k.name;
    }
}

TEST(SolverBending, AdjacencyLeavesOutAC) {
    Solver solver;
    for (int i = 0; i < 4; ++i) {
        solver.addParticle(Particle(Vector3d(i, 0, 0)));
    }
    solver.graphValid = true;
    // Adding the constraint invalidates the graph and links 0-1, 0-3, 1-2 and 1-3, each list in
    // ascending order; neither 0-2 nor 2-3 is linked.
    solver.addBendingConstraint(0, 1, 2, 3, 0.0, 1e-3);
    EXPECT_EQ(solver.constraints.size(), 1u);
    EXPECT_FALSE(solver.graphValid);
    EXPECT_EQ(solver.adjacency[0], (std::vector<int>{1, 3}));
    EXPECT_EQ(solver.adjacency[1], (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(solver.adjacency[2], (std::vector<int>{1}));
    EXPECT_EQ(solver.adjacency[3], (std::vector<int>{0, 1}));
}

TEST(SolverBending, OutOfRangeIndexAddsNothing) {
    Solver solver;
    for (int i = 0; i < 4; ++i) {
        solver.addParticle(Particle(Vector3d(i, 0, 0)));
    }
    for (int bad : {-1, 4}) {
        for (int slot = 0; slot < 4; ++slot) {
            int ids[4] = {0, 1, 2, 3};
            // Each slot in turn gets -1 or 4, the particle count. Every call must throw before it
            // touches the constraints or the adjacency.
            ids[slot] = bad;
            EXPECT_THROW(solver.addBendingConstraint(ids[0], ids[1], ids[2], ids[3], 0.0, 0.0),
                         std::out_of_range);
        }
    }
    EXPECT_TRUE(solver.constraints.empty());
    for (const auto& list : solver.adjacency) {
        EXPECT_TRUE(list.empty());
    }
}

// Returns the largest distance of a particle from its reference; only the first reference.size()
// particles are compared.
double maxDistance(const Solver& solver, const std::vector<Vector3d>& reference) {
    double worst = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        worst = std::max(worst, (solver.particles[i].position - reference[i]).norm());
    }
    return worst;
}

// Nothing acts on these cloths, so they must stay exactly as built.
TEST(BendingAtRest, FlatGridStaysFlat) {
    // Runs a stiffer and a softer bending compliance, passed as the material's fourth argument.
    // After 30 frames at 60 Hz the grid must still lie in z = 0 and sit within 1e-9 of its rest
    // positions.
    for (double bending : {0.01, 1e-6}) {
        Solver solver;
        World world;
        Cloth cloth("flat", std::make_shared<ClothMaterial>(0.1, 1e-6, 1e-6, bending));
        ClothMesh().initGrid(8, 8, 0.1, cloth, solver, Vector3d::Zero(), Quaterniond::Identity());
        for (int f = 0; f < 30; ++f) {
            solver.update(world, 1.0 / 60.0);
        }
        double offPlane = 0.0;
        for (const Particle& p : solver.particles) {
            offPlane = std::max(offPlane, std::abs(p.position.z()));
        }
        EXPECT_LT(offPlane, 1e-9) << "bending compliance " << bending;
        EXPECT_LT(maxDistance(solver, solver.restPositions), 1e-9) << bending;
    }
}

TEST(BendingAtRest, FoldedMeshKeepsItsShape) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    // The path comes from the build's KAVRI_TEST_DATA_DIR, and the test stops if the file cannot
    // be read.
    ASSERT_TRUE(OBJLoader::load(KAVRI_TEST_DATA_DIR "/cloth_folded.obj", vertices, indices));
    Solver solver;
    World world;
    Cloth cloth("folded", std::make_shared<ClothMaterial>(0.1, 1e-6, 1e-6, 1e-6));
    ClothMesh().buildFromMesh(vertices, indices, cloth, solver, "cloth_folded.obj",
                              Vector3d::Zero(), Quaterniond::Identity());
    for (int f = 0; f < 30; ++f) {
        solver.update(world, 1.0 / 60.0);
    }
    // The mesh was built at the origin without rotation, so the loaded vertices are the positions
    // the particles must keep.
    EXPECT_LT(maxDistance(solver, vertices), 1e-9);
}

}  // namespace
}  // namespace Kavri
