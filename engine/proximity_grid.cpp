/*
 * Rebuilds the grid in three stages: it checks the radius and derives the cell size, gives each
 * particle a slot by hashing its cell in parallel, then groups the particles by slot with a
 * counting sort. Slots number a power of two, at least 16. The grid is marked built only after
 * every position was gridded.
 */
#include "engine/proximity_grid.h"

#include <atomic>
#include <bit>

#include "engine/parallel.h"

namespace Kavri {

bool ProximityGrid::build(const std::vector<Particle>& particles, double radius) {
    // Cleared first, so any early return leaves forEachNear answering nothing.
    built = false;
    const int n = static_cast<int>(particles.size());
    if (!(radius > 0.0) || !std::isfinite(radius) || n == 0) {
        return false;
    }
    // A cell or an inverse beyond the normal range would make cell numbers undefined.
    const double cellSize = 2.0 * radius * (1.0 + kCellMargin);
    inverseCellSize = 1.0 / cellSize;
    if (!std::isfinite(cellSize) || !std::isnormal(inverseCellSize)) {
        return false;
    }
    // For example, 1000 particles give 1024 slots, slotBits 10 and slotMask 1023.
    const std::uint32_t slots = std::bit_ceil(static_cast<std::uint32_t>(std::max(n, 16)));
    slotBits = std::countr_zero(slots);
    slotMask = slots - 1;
    slotStart.resize(slots + 1);
    slotCursor.resize(slots);
    particleSlot.resize(n);
    entries.resize(n);

    std::atomic<bool> griddable{true};
    parallelFor(n, [&](int begin, int end) {
        bool allInside = true;
        for (int i = begin; i < end; ++i) {
            const Vector3d& p = particles[i].position;
            std::int64_t cell[3];
            const bool inside = cellWithin(p.x(), cell[0]) && cellWithin(p.y(), cell[1]) &&
                                cellWithin(p.z(), cell[2]);
            allInside = allInside && inside;
            // A position outside the grid still gets slot 0, so the sort below has a valid slot
            // for every particle.
            particleSlot[i] = inside ? static_cast<int>(slotOf(cell[0], cell[1], cell[2])) : 0;
        }
        if (!allInside) {
            griddable.store(false, std::memory_order_relaxed);
        }
    });
    sortBySlot(particles, slots);
    if (!griddable.load(std::memory_order_relaxed)) {
        return false;
    }
    built = true;
    return true;
}

void ProximityGrid::sortBySlot(const std::vector<Particle>& particles, std::uint32_t slots) {
    // Each part sorts the particles of its own range of slots: it reads every particle's
    // slot but writes only its slots and their entries, so the parts share no counter, and
    // the entries are the same however many parts there are. Within a slot the ids ascend.
    const int n = static_cast<int>(particles.size());
    const int team = WorkPool::teamSize();
    const int parts = n < kMinParallelItems ? 1 : team;
    auto firstSlot = [&](int part) {
        // Computed in 64 bits so slots * part cannot overflow. With 1024 slots and 3 parts, the
        // boundaries are 0, 341, 682 and 1024.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(slots) * part / parts);
    };
    partTotals.resize(parts + 1);
    WorkPool::instance().run(parts, team, [&](int part) {
        const std::uint32_t first = firstSlot(part);
        const std::uint32_t last = firstSlot(part + 1);
        for (std::uint32_t s = first; s < last; ++s) {
            slotCursor[s] = 0;
        }
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::uint32_t>(particleSlot[i]);
            // One unsigned comparison tests first <= s < last: an s below first wraps to a huge
            // value.
            if (s - first < last - first) {
                ++slotCursor[s];
            }
        }
        int total = 0;
        for (std::uint32_t s = first; s < last; ++s) {
            const int count = slotCursor[s];
            // Turns each count into its offset within this part's range of slots, and sums the
            // part's total.
            slotCursor[s] = total;
            total += count;
        }
        partTotals[part + 1] = total;
    });
    partTotals[0] = 0;
    // Turns the per-part totals into starting offsets, so partTotals[part] is where the part's
    // entries begin.
    for (int part = 0; part < parts; ++part) {
        partTotals[part + 1] += partTotals[part];
    }
    WorkPool::instance().run(parts, team, [&](int part) {
        const std::uint32_t first = firstSlot(part);
        const std::uint32_t last = firstSlot(part + 1);
        for (std::uint32_t s = first; s < last; ++s) {
            slotCursor[s] += partTotals[part];
            slotStart[s] = slotCursor[s];
        }
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::uint32_t>(particleSlot[i]);
            if (s - first < last - first) {
                // Particles are visited in ascending i, so ids ascend within each slot.
                entries[slotCursor[s]++] = Entry{particles[i].position, i};
            }
        }
    });
    // End sentinel, so that slotStart[s + 1] bounds the last slot.
    slotStart[slots] = n;
}

}  // namespace Kavri
