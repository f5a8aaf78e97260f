#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/distance_constraint.h"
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
    // The counter wraps like the 32-bit field it is saved in: a snapshot may hold the
    // largest frame, and overflowing a signed int would be undefined.
    frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u);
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

namespace {

// How many entries ahead the solve asks for a constraint and its particles: far enough for
// the memory to arrive before it is needed, near enough to stay in the cache until then.
constexpr int kFetchAhead = 6;

}  // namespace

void Solver::solveBatches(double dt) {
    if (batches.empty()) {
        for (const auto& constraint : constraints) {
            constraint->solve(particles, dt);
        }
        return;
    }
    if (!batchEntriesMatch()) {
        buildBatchEntries();
    }
    const int batchCount = static_cast<int>(batches.size());
    const BatchEntry* entries = batchEntries.data();
    Particle* particleData = particles.data();
    // Fetching ahead changes what is in the cache, never what is computed.
    auto fetch = [&](int e) {
        const BatchEntry& entry = entries[e];
        __builtin_prefetch(entry.constraint);
        for (int id : entry.particleIds) {
            if (id < 0) {
                break;
            }
            __builtin_prefetch(&particleData[id].position);
            __builtin_prefetch(&particleData[id].inverseMass);
        }
    };
    // The same solve as the virtual call; for distance constraints, whose class is known,
    // without the call.
    auto solveEntry = [&](const BatchEntry& entry) {
        if (entry.particleIds[3] == kDistanceEntry) {
            static_cast<DistanceConstraint*>(entry.constraint)
                ->DistanceConstraint::solve(particles, dt);
        } else {
            entry.constraint->solve(particles, dt);
        }
    };
    auto solveSerially = [&](int from, int to) {
        for (int e = from; e < to; ++e) {
            if (e + kFetchAhead < to) {
                fetch(e + kFetchAhead);
            }
            solveEntry(entries[e]);
        }
    };
    // One team for the whole iteration instead of one per batch. A wide batch is split over
    // the team exactly as its own region would split it (static), and the barrier closing
    // the split stands for the end of that region. The calling thread (the team's master)
    // then solves, in order, the batch's constraints that report no particles and the narrow
    // batches that follow, as it did outside any region; the barrier after that keeps every
    // thread from starting the next wide batch early. So each constraint is solved by the
    // same rule, after the same constraints, as with one region per batch. The entries
    // name the same constraints in the same order as the batches.
#pragma omp parallel if (hasWideBatch)
    {
        for (int b = 0; b < batchCount;) {
            const int first = batchBegin[b];
            const int parallelCount = batchParallelCount[b];
            const bool wide = parallelCount >= kMinParallelItems;
            if (wide) {
#pragma omp for schedule(static)
                for (int k = 0; k < parallelCount; ++k) {
                    if (k + kFetchAhead < parallelCount) {
                        fetch(first + k + kFetchAhead);
                    }
                    solveEntry(entries[first + k]);
                }
            }
            int next = b + 1;
            while (next < batchCount && batchParallelCount[next] < kMinParallelItems) {
                ++next;
            }
            const int serialFrom = wide ? first + parallelCount : first;
            const int serialTo = batchBegin[next];
            if (serialFrom < serialTo) {
#pragma omp master
                solveSerially(serialFrom, serialTo);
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
