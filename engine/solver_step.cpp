#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/contact_constraint.h"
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

void Solver::solveSelfCollisions(double dt, double thickness) {
    const int n = static_cast<int>(particles.size());
    // Unbuilt, or built from more particles than there are: every query would find nothing.
    if (!spatialHash.isBuilt() || particles.size() < spatialHash.builtParticleCount()) {
        return;
    }
    // The bucket boxes follow the particles, so the queries can pass over buckets whose
    // particles are all out of reach: they would report nothing from them.
    const int buckets = spatialHash.getTableSize();
    for (int b = 0; b < buckets; ++b) {
        spatialHash.updateBucketBounds(particles, b);
    }
    for (int i = 0; i < n; ++i) {
        if (particles[i].inverseMass == 0.0) {
            continue;
        }
        // Only the ids above i, in query order with the query's repeats: the rest would be
        // skipped here anyway.
        spatialHash.queryAbove(particles, i, thickness, neighborBuffer);
        const std::vector<int>& joined = adjacency[i];
        for (int j : neighborBuffer) {
            if (std::binary_search(joined.begin(), joined.end(), j)) {
                continue;
            }
            ContactConstraint contact(i, j, thickness, collisionCompliance, staticFriction,
                                      dynamicFriction);
            contact.solve(particles, dt);
            spatialHash.includeInBounds(i, particles[i].position);
            spatialHash.includeInBounds(j, particles[j].position);
        }
    }
}

}  // namespace Kavri
