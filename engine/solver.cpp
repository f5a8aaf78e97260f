#include "engine/solver.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/bending_constraint.h"
#include "engine/distance_constraint.h"
#include "engine/finite.h"
#include "engine/parallel.h"
#include "engine/stitch_constraint.h"
#include "engine/volume_constraint.h"

namespace Kavri {

Solver::~Solver() = default;

void Solver::requireParticle(int index) const {
    if (index < 0 || index >= static_cast<int>(particles.size())) {
        throw std::out_of_range("particle index " + std::to_string(index) +
                                " is outside the particle array (size " +
                                std::to_string(particles.size()) + ")");
    }
}

int Solver::addParticle(const Particle& particle) {
    particles.push_back(particle);
    restPositions.push_back(particle.position);
    adjacency.emplace_back();
    return static_cast<int>(particles.size()) - 1;
}

void Solver::setCollisionCompliance(double c) {
    requireFinite(c, "Solver::setCollisionCompliance", "compliance");
    collisionCompliance = c;
}

void Solver::addDistanceConstraint(int idA, int idB, double compliance) {
    requireParticle(idA);
    requireParticle(idB);
    requireFinite(compliance, "Solver::addDistanceConstraint", "compliance");
    const double restLength = (particles[idA].position - particles[idB].position).norm();
    constraints.push_back(std::make_unique<DistanceConstraint>(idA, idB, restLength, compliance));
    addAdjacency(idA, idB);
    graphValid = false;
}

void Solver::addStitch(int idA, int idB, double compliance) {
    requireParticle(idA);
    requireParticle(idB);
    requireFinite(compliance, "Solver::addStitch", "compliance");
    constraints.push_back(std::make_unique<StitchConstraint>(idA, idB, compliance));
    addAdjacency(idA, idB);
    graphValid = false;
}

void Solver::addPin(int particleId, const Vector3d& targetPosition, double compliance) {
    requireParticle(particleId);
    requireFinite(targetPosition, "Solver::addPin", "target_position");
    requireFinite(compliance, "Solver::addPin", "compliance");
    pins.push_back(std::make_unique<PinConstraint>(particleId, targetPosition, compliance));
}

void Solver::removePin(int particleId) {
    std::erase_if(pins, [&](const auto& pin) { return pin->getParticleId() == particleId; });
}

void Solver::addAdjacency(int a, int b) {
    requireParticle(a);
    requireParticle(b);
    auto link = [](std::vector<int>& list, int other) {
        if (std::find(list.begin(), list.end(), other) == list.end()) {
            list.push_back(other);
            std::sort(list.begin(), list.end());
        }
    };
    link(adjacency[a], b);
    link(adjacency[b], a);
    selfCollision.forgetCandidates();
}

void Solver::addMassToParticle(int index, double mass) {
    requireParticle(index);
    particles[index].addMass(mass);
}

void Solver::setParticleInverseMass(int index, double inverseMass) {
    requireParticle(index);
    particles[index].setInverseMass(inverseMass);
}

void Solver::clear() {
    particles.clear();
    constraints.clear();
    adjacency.clear();
    restPositions.clear();
    batches.clear();
    batchEntries.clear();
    batchConstraints.clear();
    batchLambdas.clear();
    batchBegin.clear();
    batchSchedule.clear();
    objectLambdaIds.clear();
    entryConstraintCount = 0;
    lambdasInEntries = false;
    pins.clear();
    attachments.clear();
    graphValid = false;
    selfCollision.forgetCandidates();
    frame = 0;
    time = 0.0;
}

void Solver::rollBackTo(const BuildMark& mark) noexcept {
    if (particles.size() > mark.particles) {
        const auto kept = static_cast<std::ptrdiff_t>(mark.particles);
        particles.erase(particles.begin() + kept, particles.end());
        restPositions.erase(restPositions.begin() + kept, restPositions.end());
        adjacency.erase(adjacency.begin() + kept, adjacency.end());
        const int firstDropped = static_cast<int>(mark.particles);
        for (std::vector<int>& links : adjacency) {
            // Sorted, so the links to dropped particles are the tail.
            links.erase(std::lower_bound(links.begin(), links.end(), firstDropped), links.end());
        }
    }
    if (constraints.size() > mark.constraints) {
        constraints.erase(constraints.begin() + static_cast<std::ptrdiff_t>(mark.constraints),
                          constraints.end());
    }
    graphValid = mark.graphValid;
    // Gives back what the failed build reserved; a failed shrink only keeps the room.
    particles.shrink_to_fit();
    restPositions.shrink_to_fit();
    adjacency.shrink_to_fit();
    constraints.shrink_to_fit();
}

void Solver::softReset() {
    for (std::size_t i = 0; i < particles.size(); ++i) {
        particles[i].position = restPositions[i];
        particles[i].oldPosition = restPositions[i];
    }
    frame = 0;
    time = 0.0;
}

void Solver::buildGraph(std::uint32_t seed) {
    graph.buildFrom(constraints, seed);
    batches = graph.colorBatches();
    // Constraints that report no particles have no edges, so they may share a batch with
    // constraints that move their particles; they go last and run after the parallel part.
    for (std::vector<int>& batch : batches) {
        std::stable_partition(batch.begin(), batch.end(),
                              [&](int c) { return !constraints[c]->getParticleIds().empty(); });
    }
    buildBatchEntries();
}

void Solver::buildBatchEntries() {
    // The multipliers the old entries hold go home first; the new entries copy them back.
    storeLambdas();
    batchEntries.clear();
    batchConstraints.clear();
    batchLambdas.clear();
    batchBegin.assign(1, 0);
    // A constraint listed twice must carry one multiplier from one solve to the next, so only
    // a constraint listed once is held flat; the others are solved through their objects.
    std::vector<int> listed(constraints.size(), 0);
    for (const std::vector<int>& batch : batches) {
        for (int c : batch) {
            ++listed[c];
        }
    }
    std::vector<char> heldFlat(constraints.size(), 0);
    for (const std::vector<int>& batch : batches) {
        for (int c : batch) {
            Constraint* constraint = constraints[c].get();
            const std::vector<int> ids = constraint->getParticleIds();
            BatchEntry entry{{-1, -1, -1, kObjectEntry}, 0.0, 0.0};
            const bool valid = std::all_of(ids.begin(), ids.end(), [](int id) { return id >= 0; });
            if (listed[c] == 1 && valid && typeid(*constraint) == typeid(DistanceConstraint)) {
                const auto* d = static_cast<const DistanceConstraint*>(constraint);
                entry.particleIds = {d->getIdA(), d->getIdB(), -1, kDistanceEntry};
                entry.rest = d->getRestLength();
                entry.compliance = d->getCompliance();
                heldFlat[c] = 1;
            } else if (listed[c] == 1 && valid && ids.size() == 4 &&
                       typeid(*constraint) == typeid(BendingConstraint)) {
                const auto* hinge = static_cast<const BendingConstraint*>(constraint);
                entry.particleIds = {ids[0], ids[1], ids[2], ids[3]};
                entry.rest = hinge->getRestAngle();
                entry.compliance = hinge->getCompliance();
                heldFlat[c] = 1;
            } else {
                for (std::size_t k = 0; k < 3 && k < ids.size(); ++k) {
                    entry.particleIds[k] = ids[k];
                }
            }
            batchEntries.push_back(entry);
            batchConstraints.push_back(constraint);
            batchLambdas.push_back(constraint->getLambda());
        }
        batchBegin.push_back(static_cast<int>(batchEntries.size()));
    }
    objectLambdaIds.clear();
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        if (!heldFlat[c]) {
            objectLambdaIds.push_back(static_cast<int>(c));
        }
    }
    entryConstraintCount = constraints.size();
    // The entries were just copied from the objects, so both agree.
    lambdasInEntries = false;
    planBatchSchedule();
}

namespace {

// The walk is cut into about this many chunks, each of this many entries at least and at
// most: enough chunks for every thread to find one ready, few enough that claiming and
// ordering them costs little next to solving them.
constexpr int kWalkChunks = 512;
constexpr int kMinChunkEntries = 32;
constexpr int kMaxChunkEntries = 256;

}  // namespace

void Solver::planBatchSchedule() {
    const int entryCount = static_cast<int>(batchEntries.size());
    const int chunkSize = std::clamp(entryCount / kWalkChunks, kMinChunkEntries, kMaxChunkEntries);
    // A volume constraint reports no particles to the graph, but it reads and moves exactly
    // those of its surface, so it is ordered by them like any other entry.
    batchSchedule.plan(entryCount, chunkSize, static_cast<int>(particles.size()),
                       [&](int e, std::vector<int>& out) {
                           const Constraint* c = batchConstraints[e];
                           if (const auto* volume = dynamic_cast<const VolumeConstraint*>(c)) {
                               out = volume->getSurfaceParticles();
                           } else {
                               out = c->getParticleIds();
                           }
                           return !out.empty();
                       });
}

void Solver::loadLambdas() {
    for (std::size_t e = 0; e < batchEntries.size(); ++e) {
        if (batchEntries[e].particleIds[3] != kObjectEntry) {
            batchLambdas[e] = batchConstraints[e]->getLambda();
        }
    }
    lambdasInEntries = true;
}

void Solver::storeLambdas() {
    if (!lambdasInEntries) {
        return;
    }
    for (std::size_t e = 0; e < batchEntries.size(); ++e) {
        if (batchEntries[e].particleIds[3] != kObjectEntry) {
            batchConstraints[e]->setLambda(batchLambdas[e]);
        }
    }
    lambdasInEntries = false;
}

void Solver::resetLambdas() {
    if (!batchEntriesMatch()) {
        buildBatchEntries();
    }
    // Each multiplier is zeroed once, where the solve will read it; zeroing is the same
    // whatever the order, and an object entry's field is never read.
    std::fill(batchLambdas.begin(), batchLambdas.end(), 0.0);
    for (int c : objectLambdaIds) {
        constraints[c]->resetLambda();
    }
    for (std::size_t c = entryConstraintCount; c < constraints.size(); ++c) {
        constraints[c]->resetLambda();
    }
    lambdasInEntries = true;
}

bool Solver::batchEntriesMatch() const {
    if (batchBegin.size() != batches.size() + 1 || entryConstraintCount > constraints.size()) {
        return false;
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (batchBegin[b + 1] - batchBegin[b] != static_cast<int>(batches[b].size())) {
            return false;
        }
    }
    return true;
}

}  // namespace Kavri
