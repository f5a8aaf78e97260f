#include "engine/spatial_hash.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/parallel.h"

namespace Kavri {

SpatialHash::SpatialHash(int tableSize, double cellSize)
    : tableSize(tableSize), cellSize(cellSize) {
    checkTableSize(tableSize);
    // h mod d == ((2^64 / d + 1) * h mod 2^64) * d / 2^64 for every 32-bit h and d >= 2;
    // d = 1 (multiplier 0) keeps the plain remainder.
    if (tableSize >= 2) {
        modMultiplier = ~std::uint64_t{0} / static_cast<std::uint32_t>(tableSize) + 1;
    }
}

void SpatialHash::checkTableSize(long long tableSize) {
    if (tableSize < 1 || tableSize > kMaxTableSize) {
        throw std::invalid_argument("SpatialHash: the table size must be at least 1 and at most " +
                                    std::to_string(kMaxTableSize) + ", got " +
                                    std::to_string(tableSize));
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
    return bucketOfHash((static_cast<std::uint32_t>(ix) * kHashX) ^
                        (static_cast<std::uint32_t>(iy) * kHashY) ^
                        (static_cast<std::uint32_t>(iz) * kHashZ));
}

void SpatialHash::build(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    cellStart.assign(static_cast<std::size_t>(tableSize) + 1, 0);
    particleCell.resize(n);
    sortedIds.resize(n);
    // The buckets on all threads (each particle's is its own); the counts in order.
    parallelFor(n, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const Vector3d& p = particles[i].position;
            particleCell[i] = bucketOf(cellOf(p.x()), cellOf(p.y()), cellOf(p.z()));
        }
    });
    for (int i = 0; i < n; ++i) {
        ++cellStart[particleCell[i]];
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
}

void SpatialHash::query(const std::vector<Particle>& particles, const Vector3d& position,
                        double radius, std::vector<int>& out) const {
    if (!collect(particles, position, radius, out)) {
        throw std::invalid_argument(
            "SpatialHash::query: the radius spans more than " + std::to_string(kMaxCellsPerQuery) +
            " cells of the grid; use a larger cell size or a smaller radius");
    }
}

bool SpatialHash::collect(const std::vector<Particle>& particles, const Vector3d& position,
                          double radius, std::vector<int>& out) const {
    out.clear();
    // Unbuilt, or built from more particles than given: nothing can be looked up safely.
    if (cellStart.empty() || particles.size() < particleCell.size()) {
        return true;
    }
    // Nothing lies within a distance that is not a number, nor at any distance of a point
    // that is not one: the true answer is empty, however many cells the block would span.
    if (std::isnan(radius) || position.hasNaN()) {
        return true;
    }
    const double rSq = radius * radius;
    return forEachScannedBucket(position, radius, [&](int b) {
        for (int e = cellStart[b]; e < cellStart[b + 1]; ++e) {
            const int j = sortedIds[e];
            if ((particles[j].position - position).squaredNorm() < rSq) {
                out.push_back(j);
            }
        }
    });
}

}  // namespace Kavri
