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
    } else {
        for (std::size_t b = 0; b < batches.size(); ++b) {
            const std::vector<int>& batch = batches[b];
            const int parallelCount = batchParallelCount[b];
#pragma omp parallel for schedule(static) if (parallelCount >= kMinParallelItems)
            for (int k = 0; k < parallelCount; ++k) {
                constraints[batch[k]]->solve(particles, dt);
            }
            for (std::size_t k = parallelCount; k < batch.size(); ++k) {
                constraints[batch[k]]->solve(particles, dt);
            }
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
