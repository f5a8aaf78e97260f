#include "engine/self_collision.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/contact_constraint.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// Every constant here sets only how fast the pass runs: the contacts, their order and the
// particles are those of the plain loop whatever they are.

// The skin as a share of the thickness: pairs up to thickness * (1 + kSkinShare) apart are
// candidates. A wider skin lets the list last longer but gives every pass more pairs to test.
constexpr double kSkinShare = 1.0;
// Slack on the list's reach and on the moves it allows: far above the rounding of the
// distances and displacements computed here, far below the skin.
constexpr double kReachSlack = 1e-9;
constexpr double kMoveSlack = 1e-6;
// The list serves thicknesses whose squares, skin included, are normal numbers with room to
// spare; any other thickness takes the plain loop.
constexpr double kMinListThickness = 1e-100;
constexpr double kMaxListThickness = 1e100;
// A displacement longer than this many skins rounds by more than the slack covers.
constexpr double kMaxMoveInSkins = 1e6;
// Particles per chunk of the parallel loops: the sweep tests a few candidates per particle,
// the build searches the grid and sorts, so its chunks are smaller to share out evenly.
constexpr int kSweepItemsPerChunk = 1024;
constexpr int kBuildItemsPerChunk = 256;

}  // namespace

void SelfCollision::Moves::reset() {
    std::fill(std::begin(lo), std::end(lo), 0.0);
    std::fill(std::begin(hi), std::end(hi), 0.0);
    maxSq = 0.0;
    maxAbs = 0.0;
}

void SelfCollision::Moves::add(const Vector3d& d) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], d[k]);
        hi[k] = std::max(hi[k], d[k]);
        maxAbs = std::max(maxAbs, std::abs(d[k]));
    }
    maxSq = std::max(maxSq, d.squaredNorm());
}

void SelfCollision::Moves::merge(const Moves& other) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], other.lo[k]);
        hi[k] = std::max(hi[k], other.hi[k]);
    }
    maxSq = std::max(maxSq, other.maxSq);
    maxAbs = std::max(maxAbs, other.maxAbs);
}

bool SelfCollision::movesAllowed() const {
    // Two particles closed in by at most the length of the difference of their
    // displacements: at most twice the longest one, and at most the diagonal of the box
    // around all of them (which stays small when the cloth moves as a whole).
    const double allowed = skin * (1.0 - kMoveSlack);
    if (!(moves.maxAbs <= kMaxMoveInSkins * skin)) {
        return false;
    }
    double diagonalSq = 0.0;
    for (int k = 0; k < 3; ++k) {
        diagonalSq += (moves.hi[k] - moves.lo[k]) * (moves.hi[k] - moves.lo[k]);
    }
    return 4.0 * moves.maxSq <= allowed * allowed || diagonalSq <= allowed * allowed;
}

void SelfCollision::solvePlain(std::vector<Particle>& particles,
                               const std::vector<std::vector<int>>& adjacency,
                               const SpatialHash& hash, const SelfContactSettings& settings,
                               double dt, ContactLog* log) {
    plainFrom(particles, adjacency, hash, settings, dt, log, 0);
}

void SelfCollision::plainFrom(std::vector<Particle>& particles,
                              const std::vector<std::vector<int>>& adjacency,
                              const SpatialHash& hash, const SelfContactSettings& settings,
                              double dt, ContactLog* log, int from) {
    const int n = static_cast<int>(particles.size());
    for (int i = from; i < n; ++i) {
        if (particles[i].inverseMass == 0.0) {
            continue;
        }
        // A block of cells too large to scan (coordinates near the end of the double range)
        // answers nothing here rather than stopping the step half-way.
        hash.collect(particles, particles[i].position, settings.thickness, neighborBuffer);
        const std::vector<int>& joined = adjacency[i];
        for (int j : neighborBuffer) {
            if (j <= i || std::binary_search(joined.begin(), joined.end(), j)) {
                continue;
            }
            ContactConstraint contact(i, j, settings.thickness, settings.compliance,
                                      settings.staticFriction, settings.dynamicFriction);
            contact.solve(particles, dt);
            if (log) {
                log->emplace_back(i, j);
            }
        }
    }
}

void SelfCollision::solve(std::vector<Particle>& particles,
                          const std::vector<std::vector<int>>& adjacency, const SpatialHash& hash,
                          const SelfContactSettings& settings, double dt, ContactLog* log) {
    ++passCounters.passes;
    if (particles.empty()) {
        return;
    }
    // Unbuilt, or built from more particles than there are: every query would find nothing.
    if (!hash.isBuilt() || particles.size() < hash.builtParticleCount()) {
        return;
    }
    const double thickness = settings.thickness;
    const bool listServes = particles.size() == hash.builtParticleCount() &&
                            thickness >= kMinListThickness && thickness <= kMaxListThickness;
    if (!listServes || !prepare(particles, adjacency, thickness, 0, false)) {
        ++passCounters.plainPasses;
        plainFrom(particles, adjacency, hash, settings, dt, log, 0);
        return;
    }
    const int n = static_cast<int>(particles.size());
    const double rSq = thickness * thickness;
    for (int i = 0; i < n; ++i) {
        if (!marked[i] || particles[i].inverseMass == 0.0) {
            continue;
        }
        // What the query would answer above i, without its order: the candidates within the
        // thickness now, with the bucket the hash put each in.
        const Vector3d p = particles[i].position;
        nearNow.clear();
        for (int e = upperStart[i]; e < candidateStart[i + 1]; ++e) {
            const int j = candidates[e];
            if ((particles[j].position - p).squaredNorm() < rSq) {
                nearNow.push_back({j, hash.bucketOfParticle(j)});
            }
        }
        if (nearNow.empty()) {
            continue;
        }
        // The query's order: cell by cell, and within a bucket by ascending id, once per
        // scanned cell of that bucket.
        bool stale = false;
        hash.forEachScannedBucket(p, thickness, [&](int bucket) {
            for (const Near& c : nearNow) {
                if (c.bucket != bucket) {
                    continue;
                }
                const Vector3d before = particles[c.id].position;
                ContactConstraint contact(i, c.id, thickness, settings.compliance,
                                          settings.staticFriction, settings.dynamicFriction);
                contact.solve(particles, dt);
                if (log) {
                    log->emplace_back(i, c.id);
                }
                if (particles[c.id].position != before) {
                    noteMove(particles, c.id, i);
                    stale = stale || !movesAllowed();
                }
            }
        });
        // Contacts pushed a particle so far that the list may miss a pair: build it again
        // from the positions as they are, for the particles still to come.
        if (stale) {
            ++passCounters.buildsWithinPasses;
            if (!prepare(particles, adjacency, thickness, i + 1, true)) {
                ++passCounters.plainPasses;
                plainFrom(particles, adjacency, hash, settings, dt, log, i + 1);
                return;
            }
        }
    }
}

void SelfCollision::noteMove(const std::vector<Particle>& particles, int id, int current) {
    // The particles whose candidates include id lie below it on its own list.
    marked[id] = 1;
    for (int e = upperStart[id] - 1; e >= candidateStart[id] && candidates[e] > current; --e) {
        marked[candidates[e]] = 1;
    }
    // One that is not finite can meet nothing.
    const Vector3d& position = particles[id].position;
    if (position.allFinite()) {
        moves.add(position - builtPositions[id]);
    }
}

bool SelfCollision::prepare(const std::vector<Particle>& particles,
                            const std::vector<std::vector<int>>& adjacency, double thickness,
                            int from, bool rebuild) {
    const int n = static_cast<int>(particles.size());
    if (!rebuild && listValid && thickness == builtThickness &&
        builtPositions.size() == static_cast<std::size_t>(n)) {
        // The marks are wasted only when the list must go.
        sweep(particles, thickness, from, true);
        if (movesAllowed()) {
            return true;
        }
    }
    if (!build(particles, adjacency, thickness)) {
        return false;
    }
    sweep(particles, thickness, from, false);  // nothing moved since the build
    return true;
}

void SelfCollision::sweep(const std::vector<Particle>& particles, double thickness, int from,
                          bool measureMoves) {
    const int n = static_cast<int>(particles.size());
    const double rSq = thickness * thickness;
    // Each chunk keeps its own extent; smallest and largest values do not depend on the
    // order they are combined in.
    chunkMoves.resize(chunkCount(n, kSweepItemsPerChunk));
    parallelChunks(n, kSweepItemsPerChunk, [&](int chunk, int begin, int end) {
        // Local copies: a mark is a char store, which could otherwise be taken to change
        // what the loop reads through references, and force reloads on every particle.
        const Particle* p = particles.data();
        const Vector3d* built = builtPositions.data();
        const int* first = upperStart.data();
        const int* start = candidateStart.data();
        const int* ids = candidates.data();
        char* mark = marked.data();
        const int markFrom = from;
        const double reachSq = rSq;
        const bool measure = measureMoves;
        double lo0 = 0, lo1 = 0, lo2 = 0, hi0 = 0, hi1 = 0, hi2 = 0, maxSq = 0, maxAbs = 0;
        for (int i = begin; i < end; ++i) {
            const Vector3d& x = p[i].position;
            if (measure && x.allFinite()) {
                const Vector3d d = x - built[i];
                lo0 = std::min(lo0, d.x());
                lo1 = std::min(lo1, d.y());
                lo2 = std::min(lo2, d.z());
                hi0 = std::max(hi0, d.x());
                hi1 = std::max(hi1, d.y());
                hi2 = std::max(hi2, d.z());
                maxSq = std::max(maxSq, d.squaredNorm());
                maxAbs = std::max(maxAbs, d.cwiseAbs().maxCoeff());
            }
            bool found = false;
            if (i >= markFrom && p[i].inverseMass != 0.0) {
                for (int e = first[i]; e < start[i + 1] && !found; ++e) {
                    found = (p[ids[e]].position - x).squaredNorm() < reachSq;
                }
            }
            mark[i] = found;
        }
        chunkMoves[chunk] = Moves{{lo0, lo1, lo2}, {hi0, hi1, hi2}, maxSq, maxAbs};
    });
    if (measureMoves) {
        moves.reset();
        for (const Moves& part : chunkMoves) {
            moves.merge(part);
        }
    }
}

void SelfCollision::copyJoined(const std::vector<std::vector<int>>& adjacency) {
    joinedStart.assign(1, 0);
    joinedIds.clear();
    for (const std::vector<int>& joined : adjacency) {
        joinedIds.insert(joinedIds.end(), joined.begin(), joined.end());
        joinedStart.push_back(static_cast<int>(joinedIds.size()));
    }
    joinedValid = true;
}

bool SelfCollision::build(const std::vector<Particle>& particles,
                          const std::vector<std::vector<int>>& adjacency, double thickness) {
    listValid = false;
    const int n = static_cast<int>(particles.size());
    const double reach = thickness * (1.0 + kSkinShare) * (1.0 + kReachSlack);
    if (!grid.build(particles, reach)) {
        return false;
    }
    if (!joinedValid || joinedStart.size() != static_cast<std::size_t>(n) + 1) {
        copyJoined(adjacency);
    }
    const double reachSq = reach * reach;
    const int chunks = chunkCount(n, kBuildItemsPerChunk);
    if (chunkLists.size() < static_cast<std::size_t>(chunks)) {
        chunkLists.resize(chunks);
    }
    chunkOffsets.resize(chunks + 1);
    builtPositions.resize(n);
    candidateStart.resize(n + 1);
    upperStart.resize(n);
    marked.resize(n);
    // Each chunk lists its particles' candidates into a list of its own, with per particle
    // the count in candidateStart[i + 1] and the start of those above it in upperStart[i],
    // both counted from the particle's first candidate.
    std::atomic<bool> answered{true};
    parallelChunks(n, kBuildItemsPerChunk, [&](int chunk, int begin, int end) {
        std::vector<int>& list = chunkLists[chunk];
        list.clear();
        bool chunkAnswered = true;
        for (int i = begin; i < end; ++i) {
            const Vector3d& x = particles[i].position;
            builtPositions[i] = x;
            const std::size_t first = list.size();
            chunkAnswered = grid.forEachNear(x, reach, -1, [&](int j, const Vector3d& q) {
                if (j != i && (q - x).squaredNorm() < reachSq) {
                    list.push_back(j);
                }
                return true;
            }) && chunkAnswered;
            // Ascending, once each (two scanned cells may share a slot), none joined to i.
            std::sort(list.begin() + first, list.end());
            int joinedAt = joinedStart[i];
            const int joinedEnd = joinedStart[i + 1];
            std::size_t kept = first;
            for (std::size_t e = first; e < list.size(); ++e) {
                const int j = list[e];
                if (e > first && j == list[e - 1]) {
                    continue;
                }
                while (joinedAt < joinedEnd && joinedIds[joinedAt] < j) {
                    ++joinedAt;
                }
                if (joinedAt < joinedEnd && joinedIds[joinedAt] == j) {
                    continue;
                }
                list[kept++] = j;
            }
            list.resize(kept);
            candidateStart[i + 1] = static_cast<int>(kept - first);
            upperStart[i] = static_cast<int>(std::upper_bound(list.begin() + first, list.end(), i) -
                                             list.begin() - first);
        }
        if (!chunkAnswered) {
            answered.store(false, std::memory_order_relaxed);
        }
    });
    if (!answered.load(std::memory_order_relaxed)) {
        return false;
    }
    // The chunks' lists follow one another in chunk order, so the list is the same
    // whichever thread built which chunk.
    chunkOffsets[0] = 0;
    for (int c = 0; c < chunks; ++c) {
        chunkOffsets[c + 1] = chunkOffsets[c] + static_cast<int>(chunkLists[c].size());
    }
    candidateStart[0] = 0;
    candidates.resize(chunkOffsets[chunks]);
    parallelChunks(n, kBuildItemsPerChunk, [&](int chunk, int begin, int end) {
        const std::vector<int>& list = chunkLists[chunk];
        std::copy(list.begin(), list.end(), candidates.begin() + chunkOffsets[chunk]);
        int start = chunkOffsets[chunk];
        for (int i = begin; i < end; ++i) {
            upperStart[i] += start;
            start += candidateStart[i + 1];
            candidateStart[i + 1] = start;
        }
    });
    listValid = true;
    builtThickness = thickness;
    skin = thickness * kSkinShare;
    moves.reset();
    ++passCounters.listBuilds;
    return true;
}

}  // namespace Kavri
