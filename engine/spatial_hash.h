#pragma once

#include <cstdint>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Buckets particles by the integer cell of a uniform grid, hashed into a fixed number of
// buckets; the ids are grouped by bucket with a counting sort.
class SpatialHash {
public:
    SpatialHash(int tableSize, double cellSize) : tableSize(tableSize), cellSize(cellSize) {}

    void build(const std::vector<Particle>& particles);
    // Replaces `out` with the ids within `radius` of `position` (strictly), one entry per
    // scanned cell that reaches the particle's bucket. Empty before the first build.
    void query(const std::vector<Particle>& particles, const Vector3d& position, double radius,
               std::vector<int>& out) const;

    int getTableSize() const { return tableSize; }
    double getCellSize() const { return cellSize; }
    void setCellSize(double size) { cellSize = size; }
    bool isBuilt() const { return !cellStart.empty(); }
    std::size_t builtParticleCount() const { return particleCell.size(); }

    // Grid cell of one coordinate; quotients that are not finite or leave the 32-bit range
    // are clamped into it so a scan stays bounded.
    std::int32_t cellOf(double x) const;
    int bucketOf(std::int32_t ix, std::int32_t iy, std::int32_t iz) const;

private:
    int tableSize;
    double cellSize;
    std::vector<int> cellStart;
    std::vector<int> sortedIds;
    std::vector<int> particleCell;
    std::vector<int> cursor;
};

}  // namespace Kavri
