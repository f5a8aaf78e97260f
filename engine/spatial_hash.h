#pragma once

#include <cstdint>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Buckets particles by the integer cell of a uniform grid, hashed into a fixed number of
// buckets; the ids are grouped by bucket with a counting sort.
class SpatialHash {
public:
    // cellStart holds tableSize + 1 entries indexed by int: the largest table it can hold.
    static constexpr int kMaxTableSize = 2147483646;
    // Largest block of cells one query walks. The solver's queries walk 27; a larger block
    // only comes from a radius far beyond the cell size, and its answer would name each
    // particle about once per cell / tableSize.
    static constexpr std::int64_t kMaxCellsPerQuery = std::int64_t{1} << 24;

    // Throws std::invalid_argument unless 1 <= tableSize <= kMaxTableSize.
    SpatialHash(int tableSize, double cellSize);
    // The same check for a size given in a wider type.
    static void checkTableSize(long long tableSize);

    void build(const std::vector<Particle>& particles);
    // Replaces `out` with the ids within `radius` of `position` (strictly), one entry per
    // scanned cell that reaches the particle's bucket. Empty before the first build or when
    // given fewer particles than built, or for a position or radius that is not a number.
    // Throws std::invalid_argument when the block of cells to scan is larger than
    // kMaxCellsPerQuery.
    void query(const std::vector<Particle>& particles, const Vector3d& position, double radius,
               std::vector<int>& out) const;
    // `query`, but a block too large to scan leaves `out` empty and answers false.
    bool collect(const std::vector<Particle>& particles, const Vector3d& position, double radius,
                 std::vector<int>& out) const;

    // Calls visit(bucket) for each cell of the block a query at `position` with `radius`
    // scans, in scan order (x outermost, z innermost). False, having visited nothing, when
    // the block is larger than kMaxCellsPerQuery.
    template <typename Visit>
    bool forEachScannedBucket(const Vector3d& position, double radius, Visit&& visit) const;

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
    // The cell hash's multipliers: which bucket a cell lands in, and so the order and the
    // repeats of every query's answer, are fixed to them.
    static constexpr std::uint32_t kHashX = 73856093u;
    static constexpr std::uint32_t kHashY = 19349663u;
    static constexpr std::uint32_t kHashZ = 83492791u;

    // The bucket of a combined cell hash: the remainder by tableSize, taken with a
    // precomputed reciprocal (exact for every 32-bit hash) instead of a division.
    int bucketOfHash(std::uint32_t h) const;

    int tableSize;
    double cellSize;
    std::vector<int> cellStart;
    std::vector<int> sortedIds;
    std::vector<int> particleCell;
    std::vector<int> cursor;
    std::uint64_t modMultiplier = 0;
};

inline int SpatialHash::bucketOfHash(std::uint32_t h) const {
    if (modMultiplier == 0) {
        return static_cast<int>(h % static_cast<std::uint32_t>(tableSize));
    }
    const std::uint64_t low = modMultiplier * h;
    return static_cast<int>(
        (static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(tableSize)) >> 64);
}

template <typename Visit>
bool SpatialHash::forEachScannedBucket(const Vector3d& position, double radius,
                                       Visit&& visit) const {
    std::int32_t lo[3];
    std::int32_t hi[3];
    std::int64_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        lo[k] = cellOf(position[k] - radius);
        hi[k] = cellOf(position[k] + radius);
        const std::int64_t span = std::int64_t{hi[k]} - lo[k] + 1;
        if (span <= 0) {
            return true;  // an empty range: nothing to scan
        }
        cells = cells * span > kMaxCellsPerQuery ? kMaxCellsPerQuery + 1 : cells * span;
    }
    if (cells > kMaxCellsPerQuery) {
        return false;
    }
    // 64-bit loop counters: a block ending at INT32_MAX must not wrap around.
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        const std::uint32_t hx = static_cast<std::uint32_t>(x) * kHashX;
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            const std::uint32_t hxy = hx ^ (static_cast<std::uint32_t>(y) * kHashY);
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                visit(bucketOfHash(hxy ^ (static_cast<std::uint32_t>(z) * kHashZ)));
            }
        }
    }
    return true;
}

}  // namespace Kavri
