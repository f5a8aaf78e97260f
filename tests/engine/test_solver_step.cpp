/*
 * Tests Solver::update and Solver::step on tiny hand-built setups and on generated distance
 * sheets: refusing bad frame times, zero substeps or iterations, when the constraint graph is
 * recoloured into batches, per-substep reset of pin and attachment multipliers, self-collision
 * exemptions, how often colliders are resolved, the multipliers left after a collider throws,
 * independence from the OpenMP thread count, and a chain settling under a pin. Two collider
 * doubles count their resolve calls, and one of them throws on its second call. Tests that change
 * the OpenMP thread count set the previous maximum back once their updates return.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/distance_constraint.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "scene_builders/grid_sheet.h"

namespace Kavri {
namespace {

// Records each resolve call in resolved and moves no particle, so tests can count how often the
// solver reaches its colliders.
class CountingCollider : public Collider {
public:
    CountingCollider() : Collider(0.0, Vector3d::Zero()) {}
    void resolve(std::vector<Particle>&, double, double) override { ++resolved; }
    int resolved = 0;
};

TEST(SolverStep, NothingHappensWithoutParticles) {
    Solver solver;
    World world;
    // With no particles the frame count and clock stay at zero, as the checks below require.
    solver.update(world, 1.0 / 60);
    EXPECT_EQ(solver.getFrame(), 0);
    EXPECT_EQ(solver.getTime(), 0.0);
}

TEST(SolverStep, BadFrameTimesAreRefusedAndChangeNothing) {
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -9.81, 0)));
    solver.addParticle(Particle(Vector3d::Zero()));
    // Zero, negative, NaN and infinite frame times must each throw invalid_argument, and none of
    // them may advance the frame, the clock or the particle.
    for (double dt : {0.0, -0.01, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(solver.update(world, dt), std::invalid_argument) << dt;
    }
    EXPECT_EQ(solver.getFrame(), 0);
    EXPECT_EQ(solver.getTime(), 0.0);
    EXPECT_EQ(solver.particles[0].position, Vector3d::Zero());
}

TEST(SolverStep, ZeroSubstepsOnlyAdvanceTheClock) {
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -9.81, 0)));
    solver.addParticle(Particle(Vector3d::Zero()));
    // With zero substeps an update advances the frame by one and the time by dt, but gravity never
    // moves the particle.
    solver.setSubsteps(0);
    solver.update(world, 0.5);
    EXPECT_EQ(solver.particles[0].position, Vector3d::Zero());
    EXPECT_EQ(solver.getFrame(), 1);
    EXPECT_EQ(solver.getTime(), 0.5);
}

TEST(SolverStep, ZeroIterationsLetParticlesFallFreely) {
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -10, 0)));
    solver.addParticle(Particle(Vector3d(0, 0, 0)));
    solver.addParticle(Particle(Vector3d(1, 0, 0)));
    solver.addDistanceConstraint(0, 1, 0.0);
    solver.addPin(0, Vector3d::Zero(), 0.0);
    // With no iterations neither the rigid distance constraint nor the pin acts, so both particles
    // fall by the same amount under gravity.
    solver.setIterations(0);
    solver.update(world, 1.0 / 60);
    EXPECT_LT(solver.particles[0].position.y(), 0.0);
    EXPECT_EQ(solver.particles[0].position.y(), solver.particles[1].position.y());
}

TEST(SolverStep, GraphIsColouredOnlyAfterConstraintChanges) {
    Solver solver;
    World world;
    for (int i = 0; i < 3; ++i) {
        solver.addParticle(Particle(Vector3d(i, 0, 0)));
    }
    solver.addDistanceConstraint(0, 1, 0.0);
    solver.update(world, 0.01);
    EXPECT_TRUE(solver.graphValid);
    ASSERT_EQ(solver.batches.size(), 1u);

    // A pin keeps the graph valid, but a second distance constraint does not: it shares particle 1
    // with the first, so recolouring must put the two in separate batches.
    solver.addPin(2, Vector3d(2, 0, 0), 0.0);
    EXPECT_TRUE(solver.graphValid);
    solver.addDistanceConstraint(1, 2, 0.0);
    EXPECT_FALSE(solver.graphValid);
    solver.update(world, 0.01);
    EXPECT_TRUE(solver.graphValid);
    EXPECT_EQ(solver.batches.size(), 2u);
}

// Adds 1 to its multiplier per solve, so the multiplier counts solves since the last reset.
class CountingConstraint : public Constraint {
public:
    void solve(std::vector<Particle>&, double) override { lambda += 1.0; }
    std::vector<int> getParticleIds() const override { return {0}; }
};

// A soft pin and a soft attachment handed a stale multiplier move their particles exactly as
// fresh ones do and end with the same multipliers: whichever path runs the substep, with or
// without iterations, it starts them from zero like the other constraints.
TEST(SolverStep, ConstraintPinAndAttachmentMultipliersResetPerSubstep) {
    // byStep calls step directly with one substep's time, 1/600, instead of update with the frame
    // time, 1/60.
    struct Path {
        const char* name;
        int iterations;
        bool byStep;
    };
    // Builds two particles, the counting constraint, a soft pin at the origin and a soft
    // attachment to a counting collider, seeds the pin and attachment multipliers with stale, then
    // runs two steps or updates.
    auto run = [](const Path& path, double stale) {
        auto solver = std::make_unique<Solver>();
        World world;
        solver->addParticle(Particle(Vector3d(0, 0.1, 0)));
        solver->addParticle(Particle(Vector3d(1, 0.1, 0)));
        solver->constraints.push_back(std::make_unique<CountingConstraint>());
        solver->addPin(0, Vector3d::Zero(), 1e-4);
        solver->addAttachmentLocal(1, std::make_shared<CountingCollider>(), Vector3d(1, 0, 0), 1e-4,
                                   0.0);
        solver->setIterations(path.iterations);
        solver->pins[0]->setLambda(stale);
        solver->attachments[0]->setLambda(stale);
        for (int i = 0; i < 2; ++i) {
            if (path.byStep) {
                solver->step(world, 1.0 / 600);
            } else {
                solver->update(world, 1.0 / 60);
            }
        }
        return solver;
    };
    for (const Path& path : {Path{"update", 2, false}, Path{"step", 2, true},
                             Path{"update without iterations", 0, false}}) {
        // A stale value of 100 must be discarded before the first solve, so every result matches
        // the run that starts from zero.
        const auto fresh = run(path, 0.0);
        const auto stale = run(path, 100.0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(stale->particles[i].position, fresh->particles[i].position) << path.name;
        }
        EXPECT_EQ(stale->pins[0]->getLambda(), fresh->pins[0]->getLambda()) << path.name;
        EXPECT_EQ(stale->attachments[0]->getLambda(), fresh->attachments[0]->getLambda())
            << path.name;
        // The last substep's solves only.
        EXPECT_EQ(stale->constraints[0]->getLambda(), path.iterations) << path.name;
    }
}

// Particles start 0.01 apart, half the 0.02 thickness, with no forces, so only the self-collision
// pass can move them.
TEST(SolverStep, SelfCollision) {
    struct Case {
        const char* name;
        double inverseMass0;
        bool joined;
        double expectedGap;
    };
    const double thickness = 0.02;
    for (const Case& k : {Case{"free pair separates", 1.0, false, thickness},
                          Case{"joined pair is exempt", 1.0, true, 0.01},
                          Case{"fixed lower index never pushes", 0.0, false, 0.01}}) {
        Solver solver;
        World world;
        solver.addParticle(Particle(Vector3d(0, 0, 0)));
        solver.addParticle(Particle(Vector3d(0.01, 0, 0)));
        solver.setParticleInverseMass(0, k.inverseMass0);
        if (k.joined) {
            solver.addDistanceConstraint(0, 1, 1e3);
        }
        solver.setSubsteps(1);
        solver.update(world, 1.0 / 60);
        const double gap = (solver.particles[1].position - solver.particles[0].position).norm();
        EXPECT_NEAR(gap, k.expectedGap, 1e-6) << k.name;
    }
}

TEST(SolverStep, ColliderAddedTwiceResolvesTwicePerSubstep) {
    Solver solver;
    World world;
    auto collider = std::make_shared<CountingCollider>();
    world.addCollider(collider);
    world.addCollider(collider);
    solver.addParticle(Particle(Vector3d::Zero()));
    solver.update(world, 1.0 / 60);
    // Each registration is resolved once per substep, and the expected 2 * 15 takes 15 substeps
    // per frame.
    EXPECT_EQ(collider->resolved, 2 * 15);
}

// Throws from its resolve in the second substep, after that substep's walk.
class FailingCollider : public Collider {
public:
    FailingCollider() : Collider(0.0, Vector3d::Zero()) {}
    void resolve(std::vector<Particle>&, double, double) override {
        if (++resolved == 2) {
            throw std::runtime_error("collider failed");
        }
    }
    int resolved = 0;
};

// The multipliers live in the walk's entries during an update; one that a collider ends
// with an exception still leaves each in its constraint, as its solves left it.
TEST(SolverStep, AFailedUpdateLeavesTheMultipliersInTheirConstraints) {
    // Stretching x by 1.2 with oldPosition set equal gives every constraint a pull and no starting
    // velocity; two substeps make the throw land in the last one.
    auto build = [](Solver& solver) {
        SceneBuilders::buildDistanceSheet(solver, {24, 0.05, 1e-7, 1e-6});
        for (Particle& p : solver.particles) {
            p.position.x() *= 1.2;  // stretched, so every constraint pulls
            p.oldPosition = p.position;
        }
        solver.setSubsteps(2);
    };
    // The same two walks, and nothing after them that moves a multiplier.
    Solver reference;
    build(reference);
    World plain;
    reference.update(plain, 1.0 / 60);

    Solver failing;
    build(failing);
    World world;
    world.addCollider(std::make_shared<FailingCollider>());
    // The throw comes after the second substep's constraint solves, so the failing solver's
    // multipliers must equal the reference's exactly.
    EXPECT_THROW(failing.update(world, 1.0 / 60), std::runtime_error);
    int pulled = 0;
    for (std::size_t c = 0; c < failing.constraints.size(); ++c) {
        const double lambda = failing.constraints[c]->getLambda();
        EXPECT_EQ(lambda, reference.constraints[c]->getLambda()) << "constraint " << c;
        pulled += lambda != 0.0;
    }
    // More than 1000 nonzero multipliers show the comparison covers constraints that actually
    // pulled.
    EXPECT_GT(pulled, 1000);
}

// Runs 30 gravity frames of a sheet with the given thread count and returns a copy of the
// particles.
std::vector<Particle> simulateSheet(int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -9.81, 0)));
    // Large enough for every loop to run in parallel.
    SceneBuilders::buildDistanceSheet(solver, {40, 0.05, 1e-7, 1e-6});
    for (int frame = 0; frame < 30; ++frame) {
        solver.update(world, 1.0 / 60);
    }
    omp_set_num_threads(before);
    return solver.particles;
}

TEST(SolverStep, ResultsDoNotDependOnThreadCount) {
    const auto one = simulateSheet(1);
    // Teams that split the batches evenly and unevenly.
    for (int threads : {3, 8}) {
        const auto team = simulateSheet(threads);
        ASSERT_EQ(one.size(), team.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            // Positions are compared with exact equality, so any thread-dependent ordering of
            // floating-point sums fails here.
            ASSERT_EQ(one[i].position, team[i].position) << threads << " threads, particle " << i;
        }
    }
}

// Ten rigid links 0.1 m apart, pinned rigidly at the origin and released horizontally, must hang
// straight down after 600 frames, which is 10 s: particle i near y = -0.1 i and nearly still.
TEST(SolverStep, PinnedChainComesToRestBelowItsPin) {
    Solver solver;
    World world;
    world.addForce(std::make_shared<GravityForce>(Vector3d(0, -9.81, 0)));
    const int links = 10;
    const double spacing = 0.1;
    for (int i = 0; i <= links; ++i) {
        solver.addParticle(Particle(Vector3d(i * spacing, 0, 0)));  // starts horizontal
    }
    for (int i = 0; i < links; ++i) {
        solver.addDistanceConstraint(i, i + 1, 0.0);
    }
    solver.addPin(0, Vector3d::Zero(), 0.0);
    for (int frame = 0; frame < 600; ++frame) {
        solver.update(world, 1.0 / 60);
    }

    for (int i = 1; i <= links; ++i) {
        const Vector3d& p = solver.particles[i].position;
        EXPECT_NEAR(p.x(), 0.0, 0.02) << i;
        EXPECT_NEAR(p.y(), -i * spacing, 0.02) << i;
        // 1/900 is one substep of a 1/60 frame split into 15.
        EXPECT_LT(solver.particles[i].getVelocity(1.0 / 900).norm(), 0.05) << i;
    }
    // The rigid pin must hold particle 0 at the origin to within 1e-12.
    EXPECT_NEAR(solver.particles[0].position.norm(), 0.0, 1e-12);
}

}  // namespace
}  // namespace Kavri
