#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/parallel.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {

void Solver::update(World& world, double dt) {
    if (!std::isfinite(dt) || !(dt > 0.0)) {
        throw std::invalid_argument(
            "Solver::update: the frame time must be a finite number above zero");
    }
    if (particles.empty()) {
        return;
    }
    if (!graphValid && !constraints.empty()) {
        buildGraph(42);
        graphValid = true;
    }
    spatialHash.setCellSize(world.thickness);
    spatialHash.build(particles);

    const double h = dt / substeps;
    for (int s = 0; s < substeps; ++s) {
        step(world, h);
    }
    frame += 1;
    time += dt;
}

void Solver::step(World& world, double h) {
    applyForces(world, h);
    predictPositions(h);
    for (const auto& constraint : constraints) {
        constraint->resetLambda();
    }
    for (int k = 0; k < iterations; ++k) {
        solveConstraints(h);
    }
    for (const auto& collider : world.colliders) {
        collider->resolve(particles, h, world.thickness);
    }
    solveSelfCollisions(h, world.thickness);
}

void Solver::applyForces(World& world, double dt) {
    for (const auto& force : world.forces) {
        force->apply(particles, dt);
    }
}

void Solver::predictPositions(double dt) {
    const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        particles[i].integrate(dt);
    }
}

void Solver::solveConstraints(double dt) {
    solveBatches(dt);
    solvePinsAndAttachments(dt);
}

void Solver::solveBatches(double dt) {
    if (batches.empty()) {
        for (const auto& constraint : constraints) {
            constraint->solve(particles, dt);
        }
        return;
    }
    const int batchCount = static_cast<int>(batches.size());
    auto solveRange = [&](int b, int from, int to) {
        const std::vector<int>& batch = batches[b];
        for (int k = from; k < to; ++k) {
            constraints[batch[k]]->solve(particles, dt);
        }
    };
    // One team for the whole iteration instead of one per batch. A wide batch is split over
    // the team exactly as its own region would split it (static), and the barrier closing
    // the split stands for the end of that region. The calling thread (the team's master)
    // then solves, in order, the batch's constraints that report no particles and the narrow
    // batches that follow, as it did outside any region; the barrier after that keeps every
    // thread from starting the next wide batch early. So each constraint is solved by the
    // same rule, after the same constraints, as with one region per batch.
#pragma omp parallel if (hasWideBatch)
    {
        for (int b = 0; b < batchCount;) {
            const int parallelCount = batchParallelCount[b];
            const int size = static_cast<int>(batches[b].size());
            const bool wide = parallelCount >= kMinParallelItems;
            if (wide) {
#pragma omp for schedule(static)
                for (int k = 0; k < parallelCount; ++k) {
                    constraints[batches[b][k]]->solve(particles, dt);
                }
            }
            int next = b + 1;
            while (next < batchCount && batchParallelCount[next] < kMinParallelItems) {
                ++next;
            }
            if (!wide || parallelCount < size || next > b + 1) {
#pragma omp master
                {
                    solveRange(b, wide ? parallelCount : 0, size);
                    for (int c = b + 1; c < next; ++c) {
                        solveRange(c, 0, static_cast<int>(batches[c].size()));
                    }
                }
#pragma omp barrier
            }
            b = next;
        }
    }
}

void Solver::solvePinsAndAttachments(double dt) {
    for (const auto& pin : pins) {
        pin->solve(particles, dt);
    }
    for (const auto& attachment : attachments) {
        attachment->solve(particles, dt);
    }
}

}  // namespace Kavri
