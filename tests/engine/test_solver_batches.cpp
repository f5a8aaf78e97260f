// The batch solve follows the solver's batch lists and constraint list as they are. Lists
// edited by hand after the colouring (the solver prepares its walk when it colours), in shape,
// order or the objects they hold, are picked up at the next solve. Constraints
// held flat by the walk end every update and step exactly as their own solves leave them.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/batch_schedule.h"
#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/distance_constraint.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"
#include "scene_builders/volume_cube.h"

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

// What a caller may do to the batches or the constraint list between updates.
struct HandEdit {
    const char* name;
    void (*apply)(Solver&);
};

void PrintTo(const HandEdit& edit, std::ostream* out) {
    *out << edit.name;
}

class SolverBatchesEdited : public ::testing::TestWithParam<HandEdit> {};

// The colouring of the chain has two batches, of sizes 2 and 1 in some order; both orders are
// listed, so one reordering keeps the shape the walk was prepared for.
const HandEdit kHandEdits[] = {
    {"three batches",
     [](Solver& s) {
         s.batches = {{2}, {0}, {1}};
     }},
    {"one constraint", [](Solver& s) { s.batches = {{1}}; }},
    {"a constraint listed twice",
     [](Solver& s) {
         s.batches = {{0}, {1}, {2}, {0}};
     }},
    {"an empty batch", [](Solver& s) { s.batches = {{}}; }},
    {"reordered, sizes 2 and 1",
     [](Solver& s) {
         s.batches = {{1, 2}, {0}};
     }},
    {"reordered, sizes 1 and 2",
     [](Solver& s) {
         s.batches = {{1}, {2, 0}};
     }},
    // The walk runs a batch's entries that share no particle in its own order; these share
    // particles 1 and 2, so they must run as listed.
    {"one batch of constraints sharing particles",
     [](Solver& s) {
         s.batches = {{2, 1, 0}};
     }},
    {"a constraint replaced",
     [](Solver& s) { s.constraints[1] = std::make_unique<DistanceConstraint>(1, 2, 0.1, 1e-5); }},
    {"a constraint replaced, then reordered",
     [](Solver& s) {
         s.constraints[2] = std::make_unique<DistanceConstraint>(0, 3, 0.2, 0.0);
         std::reverse(s.batches.begin(), s.batches.end());
     }},
};

// Runs one substep of `solver` by hand next to its update: integrate, then each listed
// distance constraint once, in order; the update must give the same bits.
void expectUpdateSolvesTheListsAsTheyAre(Solver& solver, World& world) {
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
    for (const auto& batch : solver.batches) {
        for (int c : batch) {
            copies[c].solve(expected, h);
        }
    }
    solver.update(world, h);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::memcmp(solver.particles[i].position.data(), expected[i].position.data(),
                              3 * sizeof(double)),
                  0)
            << "particle " << i;
    }
    for (std::size_t c = 0; c < copies.size(); ++c) {
        ASSERT_EQ(solver.constraints[c]->getLambda(), copies[c].getLambda()) << "constraint " << c;
    }
}

TEST_P(SolverBatchesEdited, TheNextUpdateSolvesTheListsAsTheyAre) {
    Solver solver;
    buildChain(solver);
    solver.setSubsteps(1);
    solver.setIterations(1);
    World world;
    world.setThickness(1e-9);
    solver.update(world, 1.0 / 60.0);  // colours the graph
    GetParam().apply(solver);
    expectUpdateSolvesTheListsAsTheyAre(solver, world);
}

// The same on a walk too large to be checked on one thread, edited far from its start.
TEST(SolverBatches, AnEditDeepInALargeWalkIsPickedUp) {
    const std::vector<void (*)(Solver&)> edits = {
        // A constraint of the middle batch trades places with the last one listed: every
        // batch keeps its size, but both are solved at other times.
        [](Solver& s) {
            std::swap(s.batches[s.batches.size() / 2].back(), s.batches.back().back());
        },
        [](Solver& s) {
            const int c = static_cast<int>(s.constraints.size()) - 1;
            const auto& d = static_cast<const DistanceConstraint&>(*s.constraints[c]);
            s.constraints[c] =
                std::make_unique<DistanceConstraint>(d.getIdA(), d.getIdB(), 0.5, 1e-6);
        },
    };
    for (std::size_t k = 0; k < edits.size(); ++k) {
        SCOPED_TRACE("edit " + std::to_string(k));
        Solver solver;
        const int n = 40;
        SceneBuilders::buildDistanceSheet(solver, {n, 0.05, 1e-7, 1e-6});
        solver.removePin(0);
        solver.removePin(n - 1);
        // Stretched after the rest lengths were taken, so every constraint moves something.
        for (Particle& p : solver.particles) {
            p.position.x() *= 1.3;
            p.oldPosition = p.position;
        }
        solver.setSubsteps(1);
        solver.setIterations(1);
        World world;
        world.setThickness(1e-9);
        solver.update(world, 1.0 / 60.0);  // colours the graph
        ASSERT_GT(solver.constraints.size(), 4000u);
        edits[k](solver);
        expectUpdateSolvesTheListsAsTheyAre(solver, world);
    }
}

INSTANTIATE_TEST_SUITE_P(HandEdits, SolverBatchesEdited, ::testing::ValuesIn(kHandEdits));

// A batch naming a constraint that does not exist is refused before anything moves.
TEST(SolverBatches, ABatchNamingNoConstraintIsRefused) {
    for (int missing : {3, -1}) {
        Solver solver;
        buildChain(solver);
        World world;
        solver.update(world, 1.0 / 60.0);
        solver.batches = {{0, missing}, {1}};
        const std::vector<Particle> before = solver.particles;
        EXPECT_THROW(solver.update(world, 1.0 / 60.0), std::out_of_range);
        EXPECT_EQ(solver.getFrame(), 1);
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(solver.particles[i].position, before[i].position);
        }
    }
}

// A folding grid cloth (distance constraints and hinges, held flat by the batch walk), a
// stitch and a cube under a volume constraint (solved through their objects), pinned, under
// gravity, on a sphere.
void buildMixedScene(Solver& solver, World& world) {
    world.addForce(std::make_shared<GravityForce>(world.getGravity()));
    world.addSphereCollider(Vector3d(0.3, 0.4, 0.3), 0.3, 0.3, "ball");
    auto cloth = std::make_shared<Cloth>("sheet", std::make_shared<ClothMaterial>());
    ClothMesh().initGrid(12, 12, 0.06, *cloth, solver, Vector3d(0.0, 0.8, 0.0),
                         Quaterniond(Eigen::AngleAxisd(-1.2, Vector3d::UnitX())));
    solver.addPin(0, solver.particles[0].position, 0.0);
    solver.addStitch(5, 100, 1e-6);
    world.addCloth(cloth);
    SceneBuilders::addVolumeCube(solver, world, 0.2, Vector3d(0.2, 1.0, 0.2));
    solver.buildGraph(42);
    solver.graphValid = true;
}

// The frame as the objects alone would compute it: every constraint solved through its own
// object, in batch order, with its multiplier in the object.
void plainUpdate(Solver& solver, World& world, double dt) {
    solver.spatialHash.setCellSize(world.thickness);
    solver.spatialHash.build(solver.particles);
    const double h = dt / solver.substeps;
    for (int s = 0; s < solver.substeps; ++s) {
        solver.applyForces(world, h);
        solver.predictPositions(h);
        for (const auto& constraint : solver.constraints) {
            constraint->resetLambda();
        }
        for (int k = 0; k < solver.iterations; ++k) {
            for (const auto& batch : solver.batches) {
                for (int c : batch) {
                    solver.constraints[c]->solve(solver.particles, h);
                }
            }
            solver.solvePinsAndAttachments(h);
        }
        for (const auto& collider : world.colliders) {
            collider->resolve(solver.particles, h, world.thickness);
        }
        solver.solveSelfCollisions(h, world.thickness);
    }
}

struct FlatCase {
    const char* name;
    bool bySteps;    // drive the solver by its public step instead of update
    bool listTwice;  // list the first constraint once more, in a batch of its own
};

// Between updates (and after a step) every constraint holds the multiplier its own solves
// would have left, and the particles are where they would be, to the bit.
TEST(SolverBatches, FlatEntriesGiveThePlainPathsPositionsAndMultipliers) {
    std::vector<std::pair<FlatCase, int>> cases;
    for (int threads : {1, 3, 8}) {
        for (const FlatCase& c : {FlatCase{"update", false, false}, FlatCase{"steps", true, false},
                                  FlatCase{"a constraint listed twice", false, true}}) {
            cases.emplace_back(c, threads);
        }
    }
    for (const auto& [c, threads] : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(threads);
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        Solver flat;
        Solver plain;
        World flatWorld;
        World plainWorld;
        buildMixedScene(flat, flatWorld);
        buildMixedScene(plain, plainWorld);
        if (c.listTwice) {
            flat.batches.push_back({0});
            plain.batches.push_back({0});
        }
        const double dt = 1.0 / 60.0;
        for (int frame = 0; frame < 8; ++frame) {
            if (c.bySteps) {
                flat.spatialHash.setCellSize(flatWorld.thickness);
                flat.spatialHash.build(flat.particles);
                for (int s = 0; s < flat.substeps; ++s) {
                    flat.step(flatWorld, dt / flat.substeps);
                }
            } else {
                flat.update(flatWorld, dt);
            }
            plainUpdate(plain, plainWorld, dt);
        }
        ASSERT_EQ(flat.particles.size(), plain.particles.size());
        for (std::size_t i = 0; i < flat.particles.size(); ++i) {
            EXPECT_EQ(std::memcmp(flat.particles[i].position.data(),
                                  plain.particles[i].position.data(), 3 * sizeof(double)),
                      0)
                << "particle " << i;
        }
        int bent = 0;
        for (std::size_t k = 0; k < flat.constraints.size(); ++k) {
            const double a = flat.constraints[k]->getLambda();
            const double b = plain.constraints[k]->getLambda();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "constraint " << k;
            bent += a != 0.0;
        }
        EXPECT_GT(bent, 0);
        omp_set_num_threads(before);
    }
}

// The volume constraint reports no particles, yet the walk is planned once with it (by
// the particles of its surface), so several threads share the walk; the test above shows
// the results are the plain path's at every thread count.
TEST(SolverBatches, AVolumeConstraintKeepsTheWalkPlanned) {
    Solver solver;
    World world;
    buildMixedScene(solver, world);
    EXPECT_TRUE(solver.getBatchSchedule().isPlanned());
    EXPECT_GT(solver.getBatchSchedule().chunkCount(), 1);
}

}  // namespace
}  // namespace Kavri
