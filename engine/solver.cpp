#include "engine/solver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "engine/bending_constraint.h"
#include "engine/distance_constraint.h"
#include "engine/finite.h"
#include "engine/parallel.h"
#include "engine/solver_internals.h"
#include "engine/stitch_constraint.h"
#include "engine/volume_constraint.h"

namespace Kavri {

Solver::Solver() : internals(std::make_unique<Internals>()) {}

Solver::~Solver() = default;

const BatchSchedule& Solver::getBatchSchedule() const {
    return internals->batchSchedule;
}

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

// ---- Constraints of the graph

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

void Solver::addBendingConstraint(int idA, int idB, int idC, int idD, double restAngle,
                                  double compliance) {
    for (int id : {idA, idB, idC, idD}) {
        requireParticle(id);
    }
    requireFinite(restAngle, "Solver::addBendingConstraint", "rest_angle");
    requireFinite(compliance, "Solver::addBendingConstraint", "compliance");
    constraints.push_back(
        std::make_unique<BendingConstraint>(idA, idB, idC, idD, restAngle, compliance));
    addAdjacency(idA, idB);
    addAdjacency(idB, idC);
    addAdjacency(idA, idD);
    addAdjacency(idB, idD);
    graphValid = false;
}

double Solver::addVolumeConstraint(const std::vector<Triangle>& triangles,
                                   const std::vector<Particle>& particleList, double compliance) {
    // The surface is measured on the given list but solved on this solver's particles, so
    // every index must name a particle in both.
    for (const Triangle& t : triangles) {
        for (int id : {t.a, t.b, t.c}) {
            requireParticle(id);
        }
    }
    requireFinite(compliance, "Solver::addVolumeConstraint", "compliance");
    auto constraint = std::make_unique<VolumeConstraint>(triangles, particleList, compliance);
    const double restVolume = constraint->getRestVolume();
    constraints.push_back(std::move(constraint));
    graphValid = false;
    return restVolume;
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
    internals->selfCollision.forgetCandidates();
}

// ---- Pins and attachments

void Solver::addPin(int particleId, const Vector3d& targetPosition, double compliance) {
    requireParticle(particleId);
    requireFinite(targetPosition, "Solver::addPin", "target_position");
    requireFinite(compliance, "Solver::addPin", "compliance");
    pins.push_back(std::make_unique<PinConstraint>(particleId, targetPosition, compliance));
}

void Solver::removePin(int particleId) {
    std::erase_if(pins, [&](const auto& pin) { return pin->getParticleId() == particleId; });
}

namespace {

void requireCollider(const std::shared_ptr<Collider>& collider) {
    if (!collider) {
        throw std::invalid_argument("Solver: an attachment needs a collider");
    }
}

void requireAttachmentValues(double compliance, double restLength) {
    requireFinite(compliance, "Solver: attachment", "compliance");
    requireFinite(restLength, "Solver: attachment", "rest_length");
}

}  // namespace

void Solver::addAttachment(int particleId, std::shared_ptr<Collider> collider, int targetVertexId,
                           double compliance, double restLength) {
    requireCollider(collider);
    requireParticle(particleId);
    requireAttachmentValues(compliance, restLength);
    attachments.push_back(std::make_unique<AttachmentConstraint>(
        particleId, std::move(collider), targetVertexId, compliance, restLength));
}

void Solver::addAttachmentLocal(int particleId, std::shared_ptr<Collider> collider,
                                const Vector3d& localAnchor, double compliance, double restLength) {
    requireCollider(collider);
    requireParticle(particleId);
    requireFinite(localAnchor, "Solver::addAttachmentLocal", "local_anchor");
    requireAttachmentValues(compliance, restLength);
    attachments.push_back(std::make_unique<AttachmentConstraint>(
        particleId, std::move(collider), localAnchor, compliance, restLength));
}

void Solver::addAttach(int particleId, std::shared_ptr<Collider> collider,
                       const Vector3d& localAnchor, double compliance, double restLength) {
    addAttachmentLocal(particleId, std::move(collider), localAnchor, compliance, restLength);
}

void Solver::removeAttachment(int particleId) {
    std::erase_if(attachments, [&](const auto& attachment) {
        return attachment->getParticleId() == particleId;
    });
}

void Solver::removeAttach(int particleId) {
    removeAttachment(particleId);
}

// ---- Particles and resets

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
    Internals& in = *internals;
    in.clearEntries();
    in.batchSchedule.clear();
    in.objectLambdaIds.clear();
    in.builtConstraints.clear();
    in.lambdasInEntries = false;
    pins.clear();
    attachments.clear();
    graphValid = false;
    in.selfCollision.forgetCandidates();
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

void Solver::setClock(std::int32_t newFrame, double newTime) {
    requireFinite(newTime, "Solver::setClock", "time");
    frame = newFrame;
    time = newTime;
}

void Solver::softReset() {
    for (std::size_t i = 0; i < particles.size(); ++i) {
        particles[i].position = restPositions[i];
        particles[i].oldPosition = restPositions[i];
    }
    frame = 0;
    time = 0.0;
}

// ---- The graph and the flat walk of its batches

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

bool Solver::batchEntriesMatch() const {
    const Internals& in = *internals;
    if (in.batchBegin.size() != batches.size() + 1 ||
        in.builtConstraints.size() > constraints.size()) {
        return false;
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (in.batchBegin[b + 1] - in.batchBegin[b] != static_cast<int>(batches[b].size())) {
            return false;
        }
    }
    // The same shape is not enough: a reordered batch or a replaced constraint counts too.
    // Every entry is compared, on all threads: the arrays are large and out of the cache by
    // the time a frame starts.
    std::atomic<bool> differs{false};
    parallelFor(static_cast<int>(in.builtConstraints.size()), [&](int begin, int end) {
        for (int c = begin; c < end; ++c) {
            if (constraints[c].get() != in.builtConstraints[c]) {
                differs.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    const std::vector<int>& listed = in.builtBatchIds;
    parallelFor(static_cast<int>(listed.size()), [&](int begin, int end) {
        auto b = static_cast<std::size_t>(
            std::upper_bound(in.batchBegin.begin(), in.batchBegin.end(), begin) -
            in.batchBegin.begin() - 1);
        for (int e = begin; e < end; ++e) {
            while (e >= in.batchBegin[b + 1]) {
                ++b;
            }
            if (batches[b][e - in.batchBegin[b]] != listed[e]) {
                differs.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return !differs.load(std::memory_order_relaxed);
}

void Solver::syncBatchEntries() {
    if (!batchEntriesMatch()) {
        buildBatchEntries();
    }
}

void Solver::buildBatchEntries() {
    for (std::size_t b = 0; b < batches.size(); ++b) {
        for (int c : batches[b]) {
            if (c < 0 || static_cast<std::size_t>(c) >= constraints.size()) {
                throw std::out_of_range("Solver: batch " + std::to_string(b) +
                                        " names constraint " + std::to_string(c) +
                                        ", outside the constraint list (size " +
                                        std::to_string(constraints.size()) + ")");
            }
        }
    }
    // The multipliers the old entries hold go home first; the new entries copy them back.
    storeLambdas();
    Internals& in = *internals;
    in.clearEntries();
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
            in.batchEntries.push_back(entry);
            in.batchConstraintIds.push_back(c);
            in.batchConstraints.push_back(constraint);
            in.batchLambdas.push_back(constraint->getLambda());
        }
        in.batchBegin.push_back(static_cast<int>(in.batchEntries.size()));
    }
    in.objectLambdaIds.clear();
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        if (!heldFlat[c]) {
            in.objectLambdaIds.push_back(static_cast<int>(c));
        }
    }
    in.builtConstraints.resize(constraints.size());
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        in.builtConstraints[c] = constraints[c].get();
    }
    in.builtBatchIds = in.batchConstraintIds;
    planBatchSchedule(orderWalk());
}

namespace {

// A batch is cut into chunks of at least this many entries, and into at most this many
// chunks: enough for every lane to own several in each batch, so a lane whose first chunk
// waits for a neighbour goes on with the others, few enough that claiming and ordering them
// costs little next to solving them (64 x 64 and 128 x 128 drapes measured best here). Both
// set only the speed.
constexpr int kMinChunkEntries = 16;
constexpr int kMaxChunksPerBatch = 64;

// The particles constraint `c` reads or moves; false when they are unknown. A volume
// constraint reports no particles to the graph, but it reads and moves exactly those of its
// surface, so it is ordered by them like any other entry.
bool particlesTouched(const Constraint* c, std::vector<int>& out) {
    if (const auto* volume = dynamic_cast<const VolumeConstraint*>(c)) {
        out = volume->getSurfaceParticles();
    } else {
        out = c->getParticleIds();
    }
    return !out.empty();
}

// Which of `groups` equal stretches of the particle range holds the particle `key`.
int groupOf(int key, int groups, int particleCount) {
    return static_cast<int>(static_cast<std::int64_t>(key) * groups / std::max(1, particleCount));
}

// Into how many stretches of the particle range a batch's `count` commuting entries are cut.
int groupsOf(int count) {
    return std::clamp(count / kMinChunkEntries, 1, kMaxChunksPerBatch);
}

}  // namespace

std::vector<int> Solver::orderWalk() {
    Internals& in = *internals;
    std::vector<int> lowestOf(in.batchEntries.size(), 0);
    const int particleCount = static_cast<int>(particles.size());
    std::vector<int> lastBatch(particles.size(), -1);
    std::vector<int> ids;
    std::vector<std::pair<int, int>> lowest;  // (lowest particle, entry)
    // (stretch, kind, lowest particle, entry): unique per entry, so the order the sort
    // gives depends on the entries alone. Within a stretch the walk then finds several of
    // one kind in a row.
    std::vector<std::array<int, 4>> order;
    in.sortedEnd.clear();
    for (std::size_t b = 0; b + 1 < in.batchBegin.size(); ++b) {
        const int begin = in.batchBegin[b];
        const int end = in.batchBegin[b + 1];
        // The leading entries of known particles that share none with each other.
        lowest.clear();
        for (int e = begin; e < end; ++e) {
            ids.clear();
            const bool disjoint =
                particlesTouched(in.batchConstraints[e], ids) &&
                std::all_of(ids.begin(), ids.end(), [&](int id) {
                    return id >= 0 && id < particleCount &&
                           std::exchange(lastBatch[id], static_cast<int>(b)) != static_cast<int>(b);
                });
            if (!disjoint) {
                break;
            }
            lowest.emplace_back(*std::min_element(ids.begin(), ids.end()), e);
        }
        const int groups = groupsOf(static_cast<int>(lowest.size()));
        order.clear();
        for (const auto& [key, e] : lowest) {
            order.push_back({groupOf(key, groups, particleCount),
                             static_cast<int>(kindOf(in.batchEntries[e])), key, e});
        }
        std::sort(order.begin(), order.end());
        auto permute = [&](auto& items) {
            std::vector<std::remove_reference_t<decltype(items[0])>> sorted;
            sorted.reserve(order.size());
            for (const auto& item : order) {
                sorted.push_back(items[item[3]]);
            }
            std::copy(sorted.begin(), sorted.end(), items.begin() + begin);
        };
        permute(in.batchEntries);
        permute(in.batchConstraintIds);
        permute(in.batchConstraints);
        permute(in.batchLambdas);
        const int sortedEnd = begin + static_cast<int>(order.size());
        in.sortedEnd.push_back(sortedEnd);
        for (std::size_t k = 0; k < order.size(); ++k) {
            lowestOf[begin + k] = order[k][2];
        }
        for (int e = sortedEnd; e < end; ++e) {
            ids.clear();
            if (particlesTouched(in.batchConstraints[e], ids)) {
                lowestOf[e] = *std::min_element(ids.begin(), ids.end());
            }
        }
    }
    return lowestOf;
}

void Solver::planBatchSchedule(const std::vector<int>& lowestOf) {
    Internals& in = *internals;
    const int particleCount = static_cast<int>(particles.size());
    // Each batch's sorted entries in chunks of a stretch of the particle range each, then
    // the rest of the batch as one chunk.
    std::vector<int> begins{0};
    std::vector<int> anchors;
    in.chunkCommutes.clear();
    auto cut = [&](int at, int anchor, bool commutes) {
        if (at > begins.back()) {
            anchors.push_back(anchor);
            begins.push_back(at);
            in.chunkCommutes.push_back(commutes ? 1 : 0);
        }
    };
    for (std::size_t b = 0; b < in.sortedEnd.size(); ++b) {
        const int begin = in.batchBegin[b];
        const int sorted = in.sortedEnd[b];
        const int groups = groupsOf(sorted - begin);
        int anchor = 0;
        int group = -1;
        for (int e = begin; e < sorted; ++e) {
            const int key = lowestOf[e];
            const int g = groupOf(key, groups, particleCount);
            if (g != group) {
                cut(e, anchor, true);
                group = g;
                anchor = key;
            }
            anchor = std::min(anchor, key);
        }
        cut(sorted, anchor, true);
        cut(in.batchBegin[b + 1], sorted < in.batchBegin[b + 1] ? lowestOf[sorted] : 0, false);
    }
    in.batchSchedule.plan(begins, anchors, particleCount, [&](int e, std::vector<int>& out) {
        return particlesTouched(in.batchConstraints[e], out);
    });
}

// ---- Multipliers of the flat entries

void Solver::loadLambdas() {
    Internals& in = *internals;
    for (std::size_t e = 0; e < in.batchEntries.size(); ++e) {
        if (in.batchEntries[e].particleIds[3] != kObjectEntry) {
            in.batchLambdas[e] = in.batchConstraints[e]->getLambda();
        }
    }
    in.lambdasInEntries = true;
}

void Solver::storeLambdas() {
    copyLambdasHome(false);
}

void Solver::copyLambdasHome(bool inParallel) {
    Internals& in = *internals;
    if (!in.lambdasInEntries) {
        return;
    }
    // Only into objects still in the list where they were: a replaced one is gone. A flat
    // entry's object is listed once, so no two entries write the same object.
    auto store = [&](int begin, int end) {
        for (int e = begin; e < end; ++e) {
            const auto c = static_cast<std::size_t>(in.batchConstraintIds[e]);
            if (in.batchEntries[e].particleIds[3] != kObjectEntry && c < constraints.size() &&
                constraints[c].get() == in.batchConstraints[e]) {
                in.batchConstraints[e]->setLambda(in.batchLambdas[e]);
            }
        }
    };
    const int count = static_cast<int>(in.batchEntries.size());
    if (inParallel) {
        parallelFor(count, store);
    } else {
        store(0, count);
    }
    in.lambdasInEntries = false;
}

void Solver::resetLambdas() {
    syncBatchEntries();
    zeroLambdas();
}

void Solver::zeroLambdas() {
    // An object entry's field is never read; zeroing it too keeps this one fill.
    std::fill(internals->batchLambdas.begin(), internals->batchLambdas.end(), 0.0);
    zeroObjectLambdas();
}

void Solver::zeroObjectLambdas() {
    Internals& in = *internals;
    for (int c : in.objectLambdaIds) {
        constraints[c]->resetLambda();
    }
    for (std::size_t c = in.builtConstraints.size(); c < constraints.size(); ++c) {
        constraints[c]->resetLambda();
    }
    // A compliant hold whose multiplier carried over would give way a little more on every
    // solve under a steady load, and a snapshot, which does not hold it, would not restore.
    for (const auto& pin : pins) {
        pin->resetLambda();
    }
    for (const auto& attachment : attachments) {
        attachment->resetLambda();
    }
    in.lambdasInEntries = true;
}

// ---- Self-collision

void Solver::solveSelfCollisions(double dt, double thickness) {
    internals->selfCollision.solve(
        particles, adjacency, spatialHash,
        {thickness, collisionCompliance, staticFriction, dynamicFriction}, dt);
}

}  // namespace Kavri
