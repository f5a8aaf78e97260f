#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/contact_constraint.h"
#include "engine/parallel.h"
#include "engine/solver.h"

namespace Kavri {

namespace {

// More cells than this around one moved position (a radius far beyond the cell size) are
// not marked one by one: every later query of the pass is answered afresh instead.
constexpr std::int64_t kMaxMarkedCells = 64;

}  // namespace

// The pass solves contacts in the order the plain loop would (each particle i ascending,
// querying the hash for the ids above it and solving each contact at once), but it first
// asks, in parallel and without moving anything, which particles may find a contact with
// the positions at the start of the pass. That search runs on a grid of its own, rebuilt
// from those positions, and may name more particles than the hash would (which only costs
// a query) but never fewer: the hash reports only particles within reach. During the
// serial loop only contacts move particles; a particle's query can come out differently
// only if a moved particle was within reach of it before or after a move. Each such
// position marks the cells within reach, so a particle whose cell is unmarked and that had
// no contact at the start has none now either and is passed over; every other particle is
// queried as before.
void Solver::solveSelfCollisions(double dt, double thickness) {
    const int n = static_cast<int>(particles.size());
    // Unbuilt, or built from more particles than there are: every query would find nothing.
    if (!spatialHash.isBuilt() || particles.size() < spatialHash.builtParticleCount()) {
        return;
    }
    contactCandidate.resize(n);
    // A grid that cannot be built (odd thickness or positions) leaves every particle to
    // its query.
    const bool gridded = proximityGrid.build(particles, thickness);
    const double rSq = thickness * thickness;
    bool anyCandidate = false;
#pragma omp parallel for schedule(static) reduction(|| : anyCandidate) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        const Vector3d& p = particles[i].position;
        bool found = false;
        if (particles[i].inverseMass != 0.0) {
            const std::vector<int>& joined = adjacency[i];
            const bool answered =
                gridded &&
                proximityGrid.forEachNear(p, thickness, i, [&](int j, const Vector3d& q) {
                    found = (q - p).squaredNorm() < rSq &&
                            !std::binary_search(joined.begin(), joined.end(), j);
                    return !found;
                });
            found = found || !answered;
        }
        contactCandidate[i] = found;
        anyCandidate = anyCandidate || found;
    }
    // No particle can meet another: nothing moves, so nothing needs a query.
    if (!anyCandidate) {
        return;
    }

    const int buckets = spatialHash.getTableSize();
    candidateCell.resize(n);
    if (movedNear.size() != static_cast<std::size_t>(buckets) || ++collisionPass == 0) {
        movedNear.assign(buckets, 0);
        collisionPass = 1;
    }
    markedEverywhere = false;
    // Past this many marked positions so much has moved that marking costs more than the
    // queries it saves: from then on every particle is queried.
    marksLeft = std::max(64, n / 8);

    auto cellKey = [&](const Vector3d& p) {
        return spatialHash.bucketOf(spatialHash.cellOf(p.x()), spatialHash.cellOf(p.y()),
                                    spatialHash.cellOf(p.z()));
    };
#pragma omp parallel if (n >= kMinParallelItems)
    {
        // The hash follows the particles: the queries read their positions side by side
        // in bucket order and pass over buckets whose particles are all out of reach,
        // which would report nothing.
#pragma omp for schedule(static)
        for (int b = 0; b < buckets; ++b) {
            spatialHash.refreshBucket(particles, b);
        }
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            candidateCell[i] = cellKey(particles[i].position);
        }
    }

    for (int i = 0; i < n; ++i) {
        if (particles[i].inverseMass == 0.0) {
            continue;
        }
        if (!contactCandidate[i] && !markedEverywhere &&
            movedNear[candidateCell[i]] != collisionPass) {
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
            const Vector3d beforeA = particles[i].position;
            const Vector3d beforeB = particles[j].position;
            ContactConstraint contact(i, j, thickness, collisionCompliance, staticFriction,
                                      dynamicFriction);
            contact.solve(particles, dt);
            for (const auto& [id, before] : {std::pair{i, beforeA}, std::pair{j, beforeB}}) {
                const Vector3d& now = particles[id].position;
                if (now != before) {
                    spatialHash.noteMove(id, now);
                    markMovedNear(before, thickness);
                    markMovedNear(now, thickness);
                }
            }
        }
    }
}

void Solver::markMovedNear(const Vector3d& position, double radius) {
    if (markedEverywhere) {
        return;
    }
    if (--marksLeft < 0) {
        markedEverywhere = true;
        return;
    }
    // A query finds a particle only within radius * (1 + 4e-16) on each axis; the slack
    // covers that and the rounding of position +- reach, and cells are monotonic in the
    // coordinate, so every cell holding a point in reach is marked. Tiny radii, cell sizes
    // that are not positive and blocks too large to mark fall back to marking everything.
    const double r = std::abs(radius);
    if (!(r >= 1e-100) || !(spatialHash.getCellSize() > 0.0)) {
        markedEverywhere = true;
        return;
    }
    std::int32_t lo[3];
    std::int32_t hi[3];
    std::int64_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        const double reach = r + 1e-9 * (r + std::abs(position[k]));
        lo[k] = spatialHash.cellOf(position[k] - reach);
        hi[k] = spatialHash.cellOf(position[k] + reach);
        cells *= std::max<std::int64_t>(0, std::int64_t{hi[k]} - lo[k] + 1);
        if (cells > kMaxMarkedCells) {
            markedEverywhere = true;
            return;
        }
    }
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                movedNear[spatialHash.bucketOf(static_cast<std::int32_t>(x),
                                               static_cast<std::int32_t>(y),
                                               static_cast<std::int32_t>(z))] = collisionPass;
            }
        }
    }
}

}  // namespace Kavri
