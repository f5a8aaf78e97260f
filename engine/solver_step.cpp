#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <omp.h>

#include "engine/bending_projection.h"
#include "engine/pair_projection.h"
#include "engine/parallel.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {

void Solver::update(World& world, double dt) {
    if (!std::isfinite(dt) || !(dt > 0.0)) {
        throw std::invalid_argument(
            "Solver::update: the frame time must be a finite number above zero");
    }
    // The projections divide by the substep squared; one that underflows to zero or to a
    // subnormal turns every particle into NaN.
    if (substeps > 0 && !std::isnormal((dt / substeps) * (dt / substeps))) {
        throw std::invalid_argument("Solver::update: the frame time " + std::to_string(dt) +
                                    " is too small for " + std::to_string(substeps) +
                                    " substeps (the substep squared underflows)");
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

    // The multipliers stay in the batch entries from substep to substep and go back into
    // their constraints once at the end, also when a force or collider throws, so between
    // updates every constraint holds what its own solves would have left in it.
    struct LambdaStore {
        Solver& solver;
        ~LambdaStore() { solver.storeLambdas(); }
    } lambdaStore{*this};
    const double h = dt / substeps;
    for (int s = 0; s < substeps; ++s) {
        substep(world, h);
    }
    // The counter wraps like the 32-bit field it is saved in: a snapshot may hold the
    // largest frame, and overflowing a signed int would be undefined.
    frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u);
    time += dt;
}

void Solver::step(World& world, double h) {
    substep(world, h);
    storeLambdas();
}

void Solver::substep(World& world, double h) {
    applyForces(world, h);
    predictPositions(h);
    resetLambdas();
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
    if (!batchEntriesMatch()) {
        buildBatchEntries();
    }
    if (!lambdasInEntries) {
        loadLambdas();
    }
    if (batches.empty()) {
        for (const auto& constraint : constraints) {
            constraint->solve(particles, dt);
        }
        return;
    }
    const int batchCount = static_cast<int>(batches.size());
    const BatchEntry* entries = batchEntries.data();
    Constraint* const* objects = batchConstraints.data();
    double* lambdas = batchLambdas.data();
    Particle* particleData = particles.data();
    // Fetching ahead changes what is in the cache, never what is computed. The entries
    // themselves are read in order, which the hardware fetches ahead on its own.
    auto fetch = [&](int e) {
        const BatchEntry& entry = entries[e];
        if (entry.particleIds[3] == kObjectEntry) {
            __builtin_prefetch(objects[e]);
        }
        for (int id : entry.particleIds) {
            if (id < 0) {
                break;
            }
            __builtin_prefetch(&particleData[id].position);
            __builtin_prefetch(&particleData[id].inverseMass);
        }
    };
    // A flat entry runs the same inline projection as its class's solve, on the same
    // values (copied from the immutable fields) and the same multiplier, so the result is
    // the same to the bit; any other entry makes the virtual call on its object.
    auto solveEntry = [&](int e) {
        const BatchEntry& entry = entries[e];
        const std::array<int, 4>& ids = entry.particleIds;
        if (ids[3] == kDistanceEntry) {
            projectPair(particles, ids[0], ids[1], entry.rest, entry.compliance, dt, lambdas[e]);
        } else if (ids[3] == kObjectEntry) {
            objects[e]->solve(particles, dt);
        } else {
            projectHinge(particles, ids[0], ids[1], ids[2], ids[3], entry.rest, entry.compliance,
                         dt, lambdas[e]);
        }
    };
    auto solveSerially = [&](int from, int to) {
        for (int e = from; e < to; ++e) {
            if (e + kFetchAhead < to) {
                fetch(e + kFetchAhead);
            }
            solveEntry(e);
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
    auto walkWithBarriers = [&] {
        for (int b = 0; b < batchCount;) {
            const int first = batchBegin[b];
            const int parallelCount = batchParallelCount[b];
            const bool wide = parallelCount >= kMinParallelBatch;
            if (wide) {
#pragma omp for schedule(static)
                for (int k = 0; k < parallelCount; ++k) {
                    if (k + kFetchAhead < parallelCount) {
                        fetch(first + k + kFetchAhead);
                    }
                    solveEntry(first + k);
                }
            }
            int next = b + 1;
            while (next < batchCount && batchParallelCount[next] < kMinParallelBatch) {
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
    };
    // The same stages, each thread solving the same entries of each, but a thread waits
    // only for the threads that last touched its particles instead of for the whole team:
    // every particle still sees its solves in the same order.
    auto walkInStages = [&](int thread) {
        for (int s = 0; s < batchSchedule.stageCount(); ++s) {
            const StaticBlock block = batchSchedule.entriesOf(s, thread);
            if (block.begin < block.end) {
                batchSchedule.waitForInputs(s, thread);
                solveSerially(block.begin, block.end);
            }
            batchSchedule.finish(s, thread);
        }
    };
    const int team = omp_get_max_threads();
    if (hasWideBatch && team > 1 && !batchSchedule.isPlannedFor(team)) {
        planBatchSchedule(team);
    }
    const bool staged = hasWideBatch && batchSchedule.isPlannedFor(team);
    if (staged) {
        batchSchedule.beginWalk();
    }
#pragma omp parallel if (hasWideBatch)
    {
        // Every thread of the team takes the same branch.
        if (staged && omp_get_num_threads() == team) {
            walkInStages(omp_get_thread_num());
        } else {
            walkWithBarriers();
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
