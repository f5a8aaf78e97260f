#include "engine/spatial_hash.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kavri {

namespace {

// Largest block of cells one query walks. The solver's queries walk 27; a block larger than
// this only comes from a radius far beyond the cell size or from clamped non-finite
// coordinates, and walking it cell by cell would practically never end, so it is skipped.
constexpr std::int64_t kMaxCellsPerQuery = std::int64_t{1} << 24;

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

SpatialHash::SpatialHash(int tableSize, double cellSize)
    : tableSize(tableSize), cellSize(cellSize) {
    // h mod d == ((2^64 / d + 1) * h mod 2^64) * d / 2^64 for every 32-bit h and d >= 2;
    // d = 1 (multiplier 0) and invalid sizes keep the plain remainder.
    if (tableSize >= 2) {
        modMultiplier = ~std::uint64_t{0} / static_cast<std::uint32_t>(tableSize) + 1;
    }
}

std::int32_t SpatialHash::cellOf(double x) const {
    const double q = x / cellSize;
    // Inside the 32-bit range the truncation, one lower when it rounded a negative quotient
    // up, is the floor; no library call, the same cell.
    if (q > -2147483648.0 && q < 2147483647.0) {
        const auto t = static_cast<std::int32_t>(q);
        return static_cast<double>(t) > q ? t - 1 : t;
    }
    if (std::isnan(q)) {
        return 0;
    }
    return q < 0.0 ? std::numeric_limits<std::int32_t>::min()
                   : std::numeric_limits<std::int32_t>::max();
}

int SpatialHash::bucketOf(std::int32_t ix, std::int32_t iy, std::int32_t iz) const {
    return bucketOfHash((static_cast<std::uint32_t>(ix) * 73856093u) ^
                        (static_cast<std::uint32_t>(iy) * 19349663u) ^
                        (static_cast<std::uint32_t>(iz) * 83492791u));
}

void SpatialHash::build(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    cellStart.assign(tableSize + 1, 0);
    particleCell.resize(n);
    sortedIds.resize(n);
    for (int i = 0; i < n; ++i) {
        const Vector3d& p = particles[i].position;
        const int b = bucketOf(cellOf(p.x()), cellOf(p.y()), cellOf(p.z()));
        particleCell[i] = b;
        ++cellStart[b];
    }
    int sum = 0;
    for (int b = 0; b < tableSize; ++b) {
        const int count = cellStart[b];
        cellStart[b] = sum;
        sum += count;
    }
    cellStart[tableSize] = n;
    cursor = cellStart;
    for (int i = 0; i < n; ++i) {
        sortedIds[cursor[particleCell[i]]++] = i;
    }
    bounds.assign(tableSize, Bounds{Vector3d::Constant(-kInf), Vector3d::Constant(kInf)});
    sortedPositions.resize(n);
    slotOf.resize(n);
    for (int e = 0; e < n; ++e) {
        sortedPositions[e] = particles[sortedIds[e]].position;
        slotOf[sortedIds[e]] = e;
    }
}

bool SpatialHash::scanBlock(const Vector3d& position, double radius, std::int32_t lo[3],
                            std::int32_t hi[3]) const {
    std::int64_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        lo[k] = cellOf(position[k] - radius);
        hi[k] = cellOf(position[k] + radius);
        const std::int64_t span = std::max<std::int64_t>(0, std::int64_t{hi[k]} - lo[k] + 1);
        cells = std::min(cells * span, kMaxCellsPerQuery + 1);
    }
    return cells > 0 && cells <= kMaxCellsPerQuery;
}

void SpatialHash::reachBox(const Vector3d& position, double radius, Vector3d& lo, Vector3d& hi) {
    // Far below the range of normal squares the rounding is no longer relative: no bound.
    const double r = std::abs(radius);
    if (!(r >= 1e-100)) {
        lo.setConstant(-kInf);
        hi.setConstant(kInf);
        return;
    }
    // A point found within radius differs from position by less than r * (1 + 4e-16) on
    // each axis; the slack covers that and the rounding of position +- reach many times
    // over, so the box errs only on the large side.
    for (int k = 0; k < 3; ++k) {
        const double reach = r + 1e-9 * (r + std::abs(position[k]));
        lo[k] = position[k] - reach;
        hi[k] = position[k] + reach;
    }
}

void SpatialHash::query(const std::vector<Particle>& particles, const Vector3d& position,
                        double radius, std::vector<int>& out) const {
    out.clear();
    // Unbuilt, or built from more particles than given: nothing can be looked up safely.
    if (cellStart.empty() || particles.size() < particleCell.size()) {
        return;
    }
    std::int32_t lo[3];
    std::int32_t hi[3];
    if (!scanBlock(position, radius, lo, hi)) {
        return;
    }
    const double rSq = radius * radius;
    // 64-bit loop counters: a block ending at INT32_MAX must not wrap around.
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                const int b = bucketOf(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                       static_cast<std::int32_t>(z));
                for (int e = cellStart[b]; e < cellStart[b + 1]; ++e) {
                    const int j = sortedIds[e];
                    if ((particles[j].position - position).squaredNorm() < rSq) {
                        out.push_back(j);
                    }
                }
            }
        }
    }
}

void SpatialHash::queryAbove(const std::vector<Particle>& particles, int self, double radius,
                             std::vector<int>& out) const {
    out.clear();
    forEachAbove(particles, self, radius, [&](int j) {
        out.push_back(j);
        return true;
    });
}

void SpatialHash::refreshBucket(const std::vector<Particle>& particles, int bucket) {
    // A coordinate that is not a number stays outside the box; such a particle never passes
    // the distance test anyway.
    Bounds box{Vector3d::Constant(kInf), Vector3d::Constant(-kInf)};
    for (int e = cellStart[bucket]; e < cellStart[bucket + 1]; ++e) {
        const Vector3d& p = particles[sortedIds[e]].position;
        sortedPositions[e] = p;
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], p[k]);
            box.hi[k] = std::max(box.hi[k], p[k]);
        }
    }
    bounds[bucket] = box;
}

void SpatialHash::noteMove(int id, const Vector3d& position) {
    sortedPositions[slotOf[id]] = position;
    Bounds& box = bounds[particleCell[id]];
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::min(box.lo[k], position[k]);
        box.hi[k] = std::max(box.hi[k], position[k]);
    }
}

}  // namespace Kavri
