#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// A uniform grid over the particles' positions at the moment of the build, hashed into a
// power-of-two table sized to the particle count. Answers "which particles may lie within
// a radius of this point" with a superset: every particle whose copied position is within
// the radius is visited, together with others that share its slot (and, where two scanned
// cells share a slot, twice). Cells are twice the build radius wide, so a search of that
// radius scans 2 x 2 x 2 cells near the origin (far out, the rounding slack may add a
// layer).
class ProximityGrid {
public:
    // Rebuilds from the particles' current positions for searches of up to `radius`
    // (threads share the work). False when the positions cannot be gridded (a radius that
    // is not a positive finite number, a position that is not finite or too far out): the
    // grid then answers nothing and the caller must not rely on it.
    bool build(const std::vector<Particle>& particles, double radius);

    // Calls visit(j, position of j at the build) for the particles above `above` (ids
    // greater than it; -1 for all) that may lie within `radius` (at most the build radius)
    // of `position`, until visit returns false. Returns false, having visited nothing, when
    // it cannot answer: no grid, or a position or radius the grid does not cover.
    template <typename Visit>
    bool forEachNear(const Vector3d& position, double radius, int above, Visit&& visit) const;

    // Coordinates beyond this many cells from the origin are not gridded, so cell numbers
    // and their neighbours stay exact in a double and an int64.
    static constexpr double kMaxCells = 0x1p50;

    // The constants below set only which cells are scanned: every particle within the
    // radius is visited whatever they are, so they are this grid's own choice.
    // Cells are a little over twice the build radius, so a search of that radius spans at
    // most two cells per axis even after rounding.
    static constexpr double kCellMargin = 1e-6;
    // A search reaches this share of a cell at most (the build radius).
    static constexpr double kMaxRadiusInCells = 0.5;
    // Relative slack on a search's reach: covers the rounding of the distance test and of
    // position +- radius (which grows with the coordinate), far below kCellMargin.
    static constexpr double kReachSlack = 1e-9;
    static double reachWithSlack(double radius, double coordinate) {
        return radius + kReachSlack * (radius + std::abs(coordinate));
    }

private:
    struct Entry {
        Vector3d position;
        int id;
    };

    // floor(x / cell size) into `cell` when x lies within kMaxCells cells of the origin
    // (the cell number and its neighbours are then exact); false otherwise, also for x that
    // is not a number.
    bool cellWithin(double x, std::int64_t& cell) const {
        const double v = x * inverseCellSize;
        if (!(std::abs(v) < kMaxCells)) {
            return false;
        }
        const auto truncated = static_cast<std::int64_t>(v);
        cell = truncated - (v < static_cast<double>(truncated));
        return true;
    }
    std::uint32_t slotOf(std::int64_t ix, std::int64_t iy, std::int64_t iz) const;
    // Groups the particles by particleSlot into entries and slotStart.
    void sortBySlot(const std::vector<Particle>& particles, std::uint32_t slots);

    double inverseCellSize = 0.0;
    std::uint32_t slotMask = 0;
    int slotBits = 0;
    bool built = false;
    std::vector<int> slotStart;  // slotMask + 2 entries: the entries of slot s are [s, s + 1)
    std::vector<int> particleSlot;
    std::vector<int> slotCursor;  // build scratch: the next free entry of each slot
    std::vector<int> partTotals;  // build scratch: entries per part's range of slots
    std::vector<Entry> entries;   // grouped by slot
};

inline std::uint32_t ProximityGrid::slotOf(std::int64_t ix, std::int64_t iy,
                                           std::int64_t iz) const {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(iz) * 0x165667B19E3779F9ull;
    return static_cast<std::uint32_t>(h >> (64 - slotBits)) & slotMask;
}

template <typename Visit>
bool ProximityGrid::forEachNear(const Vector3d& position, double radius, int above,
                                Visit&& visit) const {
    if (!built || !(radius * inverseCellSize <= kMaxRadiusInCells)) {
        return false;
    }
    std::int64_t lo[3];
    std::int64_t hi[3];
    for (int k = 0; k < 3; ++k) {
        // Every cell holding a point in reach is scanned, rounding included.
        const double reach = reachWithSlack(radius, position[k]);
        if (!cellWithin(position[k] - reach, lo[k]) || !cellWithin(position[k] + reach, hi[k])) {
            return false;
        }
        if (hi[k] - lo[k] > 2) {
            return false;  // coordinates so large that the slack spans cells
        }
    }
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                const std::uint32_t s = slotOf(x, y, z);
                // Ids ascend within a slot: walk down from the top, to the first not above.
                for (int e = slotStart[s + 1] - 1, first = slotStart[s];
                     e >= first && entries[e].id > above; --e) {
                    if (!visit(entries[e].id, entries[e].position)) {
                        return true;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace Kavri
