// The batch solve follows the solver's batch lists in their order. Lists replaced by hand
// after the colouring with a different shape (the solver prepares its walk when it colours)
// are picked up at the next solve instead of reading past the prepared walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/distance_constraint.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {
namespace {

void buildChain(Solver& solver) {
    for (int i = 0; i < 4; ++i) {
        solver.addParticle(Particle(Vector3d(0.3 * i, 0.05 * i * i, 0.0)));
    }
    for (int i = 0; i + 1 < 4; ++i) {
        solver.addDistanceConstraint(i, i + 1, 1e-4);
    }
    // Stretch the chain after the rest lengths were taken.
    for (int i = 0; i < 4; ++i) {
        solver.particles[i].position.x() *= 1.5;
        solver.particles[i].oldPosition = solver.particles[i].position;
    }
}

TEST(SolverBatches, BatchesReplacedByHandAreSolvedInTheirOrder) {
    const std::vector<std::vector<std::vector<int>>> layouts = {
        {{2}, {0}, {1}}, {{1}}, {{0}, {1}, {2}, {0}}, {{}}};
    for (const auto& layout : layouts) {
        Solver solver;
        buildChain(solver);
        solver.setSubsteps(1);
        solver.setIterations(1);
        World world;
        world.setThickness(1e-9);
        solver.update(world, 1.0 / 60.0);  // colours the graph
        solver.batches = layout;

        // The same substep by hand: integrate, then each listed constraint once, in order.
        std::vector<Particle> expected = solver.particles;
        const double h = 1.0 / 60.0;
        for (Particle& p : expected) {
            p.integrate(h);
        }
        std::vector<DistanceConstraint> copies;
        for (const auto& constraint : solver.constraints) {
            const auto& d = static_cast<const DistanceConstraint&>(*constraint);
            copies.emplace_back(d.getIdA(), d.getIdB(), d.getRestLength(), d.getCompliance());
        }
        for (const auto& batch : layout) {
            for (int c : batch) {
                copies[c].solve(expected, h);
            }
        }
        solver.update(world, h);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::memcmp(solver.particles[i].position.data(), expected[i].position.data(),
                                  3 * sizeof(double)),
                      0)
                << "layout " << &layout - layouts.data() << ", particle " << i;
        }
    }
}

}  // namespace
}  // namespace Kavri
