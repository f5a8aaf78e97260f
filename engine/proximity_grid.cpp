#include "engine/proximity_grid.h"

#include <bit>

#include <omp.h>

#include "engine/parallel.h"

namespace Kavri {

bool ProximityGrid::build(const std::vector<Particle>& particles, double radius) {
    built = false;
    const int n = static_cast<int>(particles.size());
    if (!(radius > 0.0) || !std::isfinite(radius) || n == 0) {
        return false;
    }
    // A little over twice the radius, so a search of the radius spans at most two cells
    // per axis even after rounding.
    // A cell or an inverse beyond the normal range would make cell numbers undefined.
    const double cellSize = 2.0 * radius * (1.0 + 1e-6);
    inverseCellSize = 1.0 / cellSize;
    if (!std::isfinite(cellSize) || !std::isnormal(inverseCellSize)) {
        return false;
    }
    const std::uint32_t slots = std::bit_ceil(static_cast<std::uint32_t>(std::max(n, 16)));
    slotBits = std::countr_zero(slots);
    slotMask = slots - 1;
    slotStart.resize(slots + 1);
    slotCursor.resize(slots);
    particleSlot.resize(n);
    entries.resize(n);

    bool griddable = true;
#pragma omp parallel if (n >= kMinParallelItems)
    {
#pragma omp for schedule(static) reduction(&& : griddable)
        for (int i = 0; i < n; ++i) {
            const Vector3d& p = particles[i].position;
            std::int64_t cell[3];
            const bool inside = cellWithin(p.x(), cell[0]) && cellWithin(p.y(), cell[1]) &&
                                cellWithin(p.z(), cell[2]);
            griddable = griddable && inside;
            particleSlot[i] = inside ? static_cast<int>(slotOf(cell[0], cell[1], cell[2])) : 0;
        }
        // Each thread sorts the particles of its own range of slots: it reads every
        // particle's slot but writes only its slots and their entries, so the threads
        // share no counter. Within a slot the ids ascend.
        const auto threads = static_cast<std::uint32_t>(omp_get_num_threads());
        const auto thread = static_cast<std::uint32_t>(omp_get_thread_num());
        const std::uint32_t first = static_cast<std::uint64_t>(slots) * thread / threads;
        const std::uint32_t last = static_cast<std::uint64_t>(slots) * (thread + 1) / threads;
#pragma omp single
        threadTotals.assign(threads + 1, 0);
        for (std::uint32_t s = first; s < last; ++s) {
            slotCursor[s] = 0;
        }
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::uint32_t>(particleSlot[i]);
            if (s - first < last - first) {
                ++slotCursor[s];
            }
        }
        int total = 0;
        for (std::uint32_t s = first; s < last; ++s) {
            const int count = slotCursor[s];
            slotCursor[s] = total;
            total += count;
        }
        threadTotals[thread + 1] = total;
#pragma omp barrier
        int offset = 0;
        for (std::uint32_t t = 0; t <= thread; ++t) {
            offset += threadTotals[t];
        }
        for (std::uint32_t s = first; s < last; ++s) {
            slotCursor[s] += offset;
            slotStart[s] = slotCursor[s];
        }
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::uint32_t>(particleSlot[i]);
            if (s - first < last - first) {
                entries[slotCursor[s]++] = Entry{particles[i].position, i};
            }
        }
    }
    slotStart[slots] = n;
    if (!griddable) {
        return false;
    }
    built = true;
    return true;
}

}  // namespace Kavri
