/*
 * Tests the solver's bookkeeping: particle ids, distance constraints and stitches with their rest
 * lengths and adjacency lists, index checks that throw before changing anything, pins per
 * particle, mass edits, and the difference between `softReset` and `clear`. The tests set up and
 * inspect state through the solver's public fields.
 */
#include <gtest/gtest.h>

#include "engine/distance_constraint.h"
#include "engine/solver.h"

namespace Kavri {
namespace {

// Particles 0, 1, 2, ... at x = 0, 1, 2, ...
void addRow(Solver& solver, int particles) {
    for (int i = 0; i < particles; ++i) {
        solver.addParticle(Particle(Vector3d(i, 0, 0)));
    }
}

TEST(Solver, AddParticleNumbersFromZero) {
    Solver solver;
    EXPECT_EQ(solver.addParticle(Particle(Vector3d::Zero())), 0);
    EXPECT_EQ(solver.addParticle(Particle(Vector3d::Zero())), 1);
    solver.clear();
    // After `clear`, ids start again from zero.
    EXPECT_EQ(solver.addParticle(Particle(Vector3d::Zero())), 0);
}

TEST(Solver, DistanceRestLengthAndAdjacency) {
    Solver solver;
    addRow(solver, 6);
    solver.addDistanceConstraint(3, 5, 0.0);
    // The stitch takes a constraint slot as well, so the later constraints sit at indices 2 and 3.
    solver.addStitch(5, 3, 0.0);
    solver.addDistanceConstraint(3, 1, 0.0);
    // Adjacency lists come out sorted and without duplicates: 5 was added before 1, and the pair
    // 3–5 was added twice.
    EXPECT_EQ(solver.adjacency[3], (std::vector<int>{1, 5}));
    EXPECT_EQ(solver.adjacency[5], (std::vector<int>{3}));
    const auto& d = static_cast<const DistanceConstraint&>(*solver.constraints[0]);
    // The rest length is taken from current positions: x = 3 to x = 5 gives 2.
    EXPECT_EQ(d.getRestLength(), 2.0);

    solver.particles[4].position = solver.particles[2].position;
    solver.addDistanceConstraint(2, 4, 0.0);
    EXPECT_EQ(static_cast<const DistanceConstraint&>(*solver.constraints[3]).getRestLength(), 0.0);
    solver.addAdjacency(0, 0);
    // A particle may be listed as its own neighbour.
    EXPECT_EQ(solver.adjacency[0], (std::vector<int>{0}));
}

TEST(Solver, IndicesOutsideTheArrayChangeNothing) {
    Solver solver;
    addRow(solver, 3);
    const auto attempts = {
        +[](Solver& s) { s.addDistanceConstraint(0, 3, 0.0); },
        +[](Solver& s) { s.addDistanceConstraint(-1, 0, 0.0); },
        +[](Solver& s) { s.addStitch(2, 7, 0.0); },
        +[](Solver& s) { s.addPin(3, Vector3d::Zero(), 0.0); },
        +[](Solver& s) { s.addAdjacency(0, -5); },
        +[](Solver& s) { s.addMassToParticle(3, 1.0); },
        +[](Solver& s) { s.setParticleInverseMass(-1, 0.0); },
    };
    for (auto attempt : attempts) {
        // Each bad index throws `out_of_range`, and the checks below show that no constraint, pin,
        // adjacency entry or mass was touched.
        EXPECT_THROW(attempt(solver), std::out_of_range);
    }
    EXPECT_TRUE(solver.constraints.empty());
    EXPECT_TRUE(solver.pins.empty());
    for (const auto& list : solver.adjacency) {
        EXPECT_TRUE(list.empty());
    }
    for (const Particle& p : solver.particles) {
        EXPECT_EQ(p.inverseMass, 1.0);
    }
}

TEST(Solver, PinsAreAddedAndRemovedPerParticle) {
    Solver solver;
    addRow(solver, 3);
    solver.addPin(1, Vector3d::Zero(), 0.0);
    solver.addPin(2, Vector3d::Zero(), 0.0);
    solver.addPin(1, Vector3d::Ones(), 0.0);
    // Particle 1 got two pins, yet removing it leaves only particle 2's pin. Removing particle 0,
    // which has no pin, changes nothing.
    solver.removePin(1);
    ASSERT_EQ(solver.pins.size(), 1u);
    EXPECT_EQ(solver.pins[0]->getParticleId(), 2);
    solver.removePin(0);
    EXPECT_EQ(solver.pins.size(), 1u);
}

TEST(Solver, MassAndInverseMass) {
    Solver solver;
    addRow(solver, 2);
    solver.addMassToParticle(0, 0.5);
    solver.setParticleInverseMass(1, 0.0);
    // Adding 0.5 to a unit mass gives a mass of 1.5, so an inverse mass of 1/1.5.
    EXPECT_DOUBLE_EQ(solver.particles[0].inverseMass, 1.0 / 1.5);
    EXPECT_EQ(solver.particles[1].inverseMass, 0.0);
}

TEST(Solver, SoftResetRestoresRestPositionsAndKeepsMultipliers) {
    Solver solver;
    addRow(solver, 2);
    solver.addDistanceConstraint(0, 1, 0.0);
    solver.constraints[0]->setLambda(0.7);
    solver.particles[0].position = Vector3d(5, 5, 5);
    solver.particles[0].oldPosition = Vector3d(4, 4, 4);
    solver.frame = 12;
    solver.time = 0.2;
    // `softReset` puts positions and old positions back at rest and zeroes frame and time, but
    // keeps each constraint's multiplier.
    solver.softReset();
    EXPECT_EQ(solver.particles[0].position, Vector3d::Zero());
    EXPECT_EQ(solver.particles[0].oldPosition, Vector3d::Zero());
    EXPECT_EQ(solver.getFrame(), 0);
    EXPECT_EQ(solver.getTime(), 0.0);
    EXPECT_EQ(solver.constraints[0]->getLambda(), 0.7);
}

TEST(Solver, ClearKeepsSettings) {
    Solver solver;
    addRow(solver, 2);
    solver.addDistanceConstraint(0, 1, 0.0);
    solver.setSubsteps(4);
    solver.setIterations(7);
    solver.frame = 3;
    solver.neighborBuffer = {1, 0};
    // `clear` drops the particles, constraints, adjacency and rest positions, marks the graph
    // invalid and zeroes the frame. It keeps substeps, iterations and the neighbour buffer.
    solver.clear();
    EXPECT_TRUE(solver.particles.empty() && solver.constraints.empty() &&
                solver.adjacency.empty() && solver.restPositions.empty());
    EXPECT_FALSE(solver.graphValid);
    EXPECT_EQ(solver.getFrame(), 0);
    EXPECT_EQ(solver.getSubsteps(), 4);
    EXPECT_EQ(solver.getIterations(), 7);
    EXPECT_EQ(solver.neighborBuffer, (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace Kavri
