/*
 * Steps a solver through one frame, phase by phase, adding each phase's wall-clock seconds to the
 * matching entry of the caller's times. The constraint graph and spatial hash come first. Then
 * each substep moves the colliders, applies forces, predicts, iterates constraints and pins, and
 * resolves colliders and self-collisions. Lambdas are stored last.
 */
#include "bench/frame_profiler.h"

#include <omp.h>

#include "engine/collider_travels.h"

namespace Kavri::Bench {

namespace {

// Adds rather than assigns, so a phase timed several times, or over many frames, sums into one
// entry.
template <typename F>
void timed(double& seconds, F&& work) {
    const double start = omp_get_wtime();
    work();
    seconds += omp_get_wtime() - start;
}

}  // namespace

void profiledUpdate(Solver& solver, World& world, double dt, PhaseTimes& times) {
    // With no particles nothing is timed, and neither frame nor time advances.
    if (solver.particles.empty()) {
        return;
    }
    timed(times[kConstraints], [&] {
        if (!solver.graphValid && !solver.constraints.empty()) {
            solver.buildGraph(42);
            solver.graphValid = true;
        }
    });
    timed(times[kSelfCollision], [&] {
        solver.spatialHash.setCellSize(world.thickness);
        solver.spatialHash.build(solver.particles);
    });
    // With dt 1/60 and 15 substeps, h is 1/900 s.
    const double h = dt / solver.substeps;
    const ColliderTravels travels(world, solver.substeps, h, solver.time + dt);
    for (int s = 0; s < solver.substeps; ++s) {
        timed(times[kColliders], [&] { travels.reach(s + 1); });
        timed(times[kForces], [&] { solver.applyForces(world, h); });
        timed(times[kPredict], [&] { solver.predictPositions(h); });
        for (int k = 0; k < solver.iterations; ++k) {
            timed(times[kConstraints], [&] {
                // Lambdas are reset only before the first iteration of each substep.
                if (k == 0) {
                    solver.resetLambdas();
                }
                solver.solveBatches(h);
            });
            timed(times[kPinsAttachments], [&] { solver.solvePinsAndAttachments(h); });
        }
        timed(times[kColliders], [&] {
            for (const auto& collider : world.colliders) {
                collider->resolve(solver.particles, h, world.thickness);
            }
        });
        timed(times[kSelfCollision], [&] { solver.solveSelfCollisions(h, world.thickness); });
    }
    timed(times[kConstraints], [&] { solver.storeLambdas(); });
    solver.frame += 1;
    solver.time += dt;
}

}  // namespace Kavri::Bench
