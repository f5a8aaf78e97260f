#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/bending_projection.h"
#include "engine/collider_travels.h"
#include "engine/lane_math.h"
#include "engine/pair_projection.h"
#include "engine/parallel.h"
#include "engine/projection_lanes.h"
#include "engine/solver.h"
#include "engine/solver_internals.h"
#include "engine/team_tuner.h"
#include "engine/world.h"

namespace Kavri {

namespace {

// The colouring seed of every frame: the batch order, and with it every result, follows it.
constexpr std::uint32_t kGraphSeed = 42;

// How busy the machine is belongs to the process, not to one solver: a new solver starts
// with the team the frames before it found.
std::mutex tunerMutex;
TeamTuner tuner;

int chooseTeam(int limit) {
    const std::lock_guard<std::mutex> lock(tunerMutex);
    return tuner.begin(limit);
}

int substepDone(double seconds, double stalledSeconds) {
    const std::lock_guard<std::mutex> lock(tunerMutex);
    const int team = tuner.checkStalls(seconds, stalledSeconds);
    WorkPool::setLastTeam(team);
    return team;
}

void frameDone(double seconds, double stalledSeconds) {
    const std::lock_guard<std::mutex> lock(tunerMutex);
    tuner.end(seconds, stalledSeconds);
    WorkPool::setLastTeam(tuner.begin(WorkPool::threadLimit()));
}

}  // namespace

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
        buildGraph(kGraphSeed);
        graphValid = true;
    }
    // Once per frame, whoever changed the batches or the constraint list since.
    syncBatchEntries();
    spatialHash.setCellSize(world.thickness);
    spatialHash.build(particles);

    // The multipliers stay in the batch entries from substep to substep and go back into
    // their constraints once at the end, also when a force or collider throws, so between
    // updates every constraint holds what its own solves would have left in it. The threads
    // share that copy at the end of a frame; on the way out of an exception it is made here
    // alone, where nothing may throw.
    struct LambdaStore {
        Solver& solver;
        ~LambdaStore() { solver.storeLambdas(); }
    } lambdaStore{*this};
    using Clock = std::chrono::steady_clock;
    auto secondsSince = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    const auto start = Clock::now();
    const double stalledBefore = WorkPool::stalledSeconds();
    int team = chooseTeam(WorkPool::threadLimit());
    const double h = dt / substeps;
    // The counter wraps like the 32-bit field it is saved in: a snapshot may hold the
    // largest frame, and overflowing a signed int would be undefined.
    const auto nextFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u);
    const double endTime = world.shot ? world.shot->clockAfter(time, dt, nextFrame) : time + dt;
    const ColliderTravels travels(world, substeps, h, endTime);
    // Stalls show within a few substeps: the rest of the frame need not suffer them. The
    // substeps since the team last changed are measured together, so one late thread in one
    // short substep is not enough.
    auto teamStart = start;
    double teamStalledBefore = stalledBefore;
    for (int s = 0; s < substeps; ++s) {
        travels.reach(s + 1);
        {
            const WorkPool::TeamScope scope(team);
            substep(world, h);
        }
        const int next =
            substepDone(secondsSince(teamStart), WorkPool::stalledSeconds() - teamStalledBefore);
        if (next != team) {
            team = next;
            teamStart = Clock::now();
            teamStalledBefore = WorkPool::stalledSeconds();
        }
    }
    {
        const WorkPool::TeamScope scope(team);
        copyLambdasHome(true);
    }
    frameDone(secondsSince(start), WorkPool::stalledSeconds() - stalledBefore);
    frame = nextFrame;
    time = endTime;
}

void Solver::step(World& world, double h) {
    syncBatchEntries();
    // A step alone is an update of one substep: a moved collider makes its whole way in it,
    // and an animated one goes to its pose at the end of it (a step does not count time).
    const ColliderTravels travels(world, 1, h, time + h);
    travels.reach(1);
    substep(world, h);
    storeLambdas();
}

void Solver::substep(World& world, double h) {
    applyForces(world, h);
    predictPositions(h);
    // Every substep starts from zero multipliers, pins' and attachments' too. The first walk
    // zeroes each flat entry's where it solves it, on the thread that then keeps it in its
    // cache for the next walk.
    if (iterations > 0) {
        zeroObjectLambdas();
    } else {
        zeroLambdas();
    }
    for (int k = 0; k < iterations; ++k) {
        walkBatches(h, k == 0);
        solvePinsAndAttachments(h);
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
    parallelFor(static_cast<int>(particles.size()), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            particles[i].integrate(dt);
        }
    });
}

void Solver::solveConstraints(double dt) {
    solveBatches(dt);
    solvePinsAndAttachments(dt);
}

void Solver::solveBatches(double dt) {
    syncBatchEntries();
    walkBatches(dt);
}

namespace {

// How many entries ahead the solve asks for a constraint and its particles: far enough for
// the memory to arrive before it is needed, near enough to stay in the cache until then.
constexpr int kFetchAhead = 12;

}  // namespace

void Solver::walkBatches(double dt, bool zeroFirst) {
    Internals& in = *internals;
    if (!in.lambdasInEntries) {
        loadLambdas();
    }
    if (batches.empty()) {
        for (const auto& constraint : constraints) {
            constraint->solve(particles, dt);
        }
        return;
    }
    const BatchEntry* entries = in.batchEntries.data();
    Constraint* const* objects = in.batchConstraints.data();
    double* lambdas = in.batchLambdas.data();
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
    // Entries that share no particle: runs of distances or of hinges go through the vector
    // lanes a few at a time, which gives the bits of solving them one by one.
    auto solveCommuting = [&](int from, int to) {
        for (int e = from; e < to;) {
            const EntryKind kind = kindOf(entries[e]);
            int count = 1;
            while (kind != EntryKind::kObject && count < lanes::kLaneCount && e + count < to &&
                   kindOf(entries[e + count]) == kind) {
                ++count;
            }
            for (int ahead = e + kFetchAhead; ahead < e + kFetchAhead + count && ahead < to;
                 ++ahead) {
                fetch(ahead);
            }
            if (count == 1) {
                solveEntry(e);
            } else if (kind == EntryKind::kDistance) {
                projectPairLanes(particleData, entries + e, lambdas + e, count, dt);
            } else {
                projectHingeLanes(particleData, entries + e, lambdas + e, count, dt);
            }
            e += count;
        }
    };
    const bool useLanes = lanes::vectorLanesAvailable();
    auto solveChunk = [&](int chunk) {
        const StaticBlock block = in.batchSchedule.entriesOf(chunk);
        if (zeroFirst) {
            std::fill(lambdas + block.begin, lambdas + block.end, 0.0);
        }
        if (useLanes && in.chunkCommutes[chunk]) {
            solveCommuting(block.begin, block.end);
        } else {
            solveSerially(block.begin, block.end);
        }
    };
    BatchSchedule& schedule = in.batchSchedule;
    const int lanes = WorkPool::teamSize();
    if (lanes <= 1 || schedule.chunkCount() <= 1) {
        for (int chunk = 0; chunk < schedule.chunkCount(); ++chunk) {
            solveChunk(chunk);
        }
        return;
    }
    // Each thread takes the lane of its place in the pool, so it solves the same stretch of
    // cloth in every walk, with that stretch's particles and entries still in its cache.
    schedule.beginWalk(lanes);
    WorkPool::instance().run(lanes, lanes, [&](int) {
        const int lane = schedule.claimLane(WorkPool::memberIndex(), lanes);
        schedule.runLane(lane, solveChunk);
    });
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
