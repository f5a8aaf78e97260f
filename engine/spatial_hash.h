#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Buckets particles by the integer cell of a uniform grid, hashed into a fixed number of
// buckets; the ids are grouped by bucket with a counting sort.
class SpatialHash {
public:
    SpatialHash(int tableSize, double cellSize);

    void build(const std::vector<Particle>& particles);
    // Replaces `out` with the ids within `radius` of `position` (strictly), one entry per
    // scanned cell that reaches the particle's bucket. Empty before the first build.
    void query(const std::vector<Particle>& particles, const Vector3d& position, double radius,
               std::vector<int>& out) const;

    // For the solver's self-collision pass, which only takes neighbours above the querying
    // particle: calls visit(j) for the ids that `query` at particle `self`'s position would
    // report above `self`, in the same order and with the same repeats, until visit returns
    // false. It reads the followed positions (below) instead of the particles' own, and
    // skips buckets whose box cannot hold a particle within `radius`.
    template <typename Visit>
    void forEachAbove(const std::vector<Particle>& particles, int self, double radius,
                      Visit&& visit) const;
    // forEachAbove collected into `out`.
    void queryAbove(const std::vector<Particle>& particles, int self, double radius,
                    std::vector<int>& out) const;
    // Followed positions: a copy of every particle's position in bucket order, so a walk
    // reads one bucket's positions side by side, and per bucket a box holding them. A build
    // takes the copies and makes every box unbounded. They must equal the particles' own
    // positions whenever forEachAbove runs: after particles moved, refresh every bucket
    // (buckets are independent, so threads may share the work); after one particle moved,
    // note its move.
    void refreshBucket(const std::vector<Particle>& particles, int bucket);
    void noteMove(int id, const Vector3d& position);

    int getTableSize() const { return tableSize; }
    double getCellSize() const { return cellSize; }
    void setCellSize(double size) { cellSize = size; }
    bool isBuilt() const { return !cellStart.empty(); }
    std::size_t builtParticleCount() const { return particleCell.size(); }
    int bucketOfParticle(int id) const { return particleCell[id]; }

    // Grid cell of one coordinate; quotients that are not finite or leave the 32-bit range
    // are clamped into it so a scan stays bounded.
    std::int32_t cellOf(double x) const;
    int bucketOf(std::int32_t ix, std::int32_t iy, std::int32_t iz) const;

private:
    struct Bounds {
        Vector3d lo;
        Vector3d hi;
    };

    // The block of cells a query scans; false when it is empty or too large to walk.
    bool scanBlock(const Vector3d& position, double radius, std::int32_t lo[3],
                   std::int32_t hi[3]) const;
    // A box holding every point whose distance to `position`, as a query computes it, is
    // below `radius`.
    static void reachBox(const Vector3d& position, double radius, Vector3d& lo, Vector3d& hi);
    // The bucket of a combined cell hash: the remainder by tableSize, taken with a
    // precomputed reciprocal (exact for every 32-bit hash) instead of a division.
    int bucketOfHash(std::uint32_t h) const;
    // True when the bucket's box lies outside the box [reachLo, reachHi].
    bool boundsOutOfReach(int bucket, const Vector3d& reachLo, const Vector3d& reachHi) const;

    int tableSize;
    double cellSize;
    std::vector<int> cellStart;
    std::vector<int> sortedIds;
    std::vector<int> particleCell;
    std::vector<int> cursor;
    std::uint64_t modMultiplier = 0;
    std::vector<Bounds> bounds;
    std::vector<Vector3d> sortedPositions;  // followed positions, entry by entry of sortedIds
    std::vector<int> slotOf;                // per particle, its entry in sortedIds
};

inline int SpatialHash::bucketOfHash(std::uint32_t h) const {
    if (modMultiplier == 0) {
        return static_cast<int>(h % static_cast<std::uint32_t>(tableSize));
    }
    const std::uint64_t low = modMultiplier * h;
    return static_cast<int>(
        (static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(tableSize)) >> 64);
}

inline bool SpatialHash::boundsOutOfReach(int bucket, const Vector3d& reachLo,
                                          const Vector3d& reachHi) const {
    const Bounds& box = bounds[bucket];
    return box.lo.x() > reachHi.x() || box.lo.y() > reachHi.y() || box.lo.z() > reachHi.z() ||
           box.hi.x() < reachLo.x() || box.hi.y() < reachLo.y() || box.hi.z() < reachLo.z();
}

template <typename Visit>
void SpatialHash::forEachAbove(const std::vector<Particle>& particles, int self, double radius,
                               Visit&& visit) const {
    if (cellStart.empty() || particles.size() < particleCell.size()) {
        return;
    }
    const Vector3d& position = particles[self].position;
    std::int32_t lo[3];
    std::int32_t hi[3];
    if (!scanBlock(position, radius, lo, hi)) {
        return;
    }
    const double rSq = radius * radius;
    Vector3d reachLo;
    Vector3d reachHi;
    reachBox(position, radius, reachLo, reachHi);
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        const std::uint32_t hx = static_cast<std::uint32_t>(x) * 73856093u;
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            const std::uint32_t hxy = hx ^ (static_cast<std::uint32_t>(y) * 19349663u);
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                const int b = bucketOfHash(hxy ^ (static_cast<std::uint32_t>(z) * 83492791u));
                if (boundsOutOfReach(b, reachLo, reachHi)) {
                    continue;
                }
                // Ids ascend within a bucket: those at or below self come first.
                int e = cellStart[b];
                const int end = cellStart[b + 1];
                while (e < end && sortedIds[e] <= self) {
                    ++e;
                }
                for (; e < end; ++e) {
                    const int j = sortedIds[e];
                    if ((sortedPositions[e] - position).squaredNorm() < rSq && !visit(j)) {
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace Kavri
