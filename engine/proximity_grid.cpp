#include "engine/proximity_grid.h"

#include <atomic>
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
    inverseCellSize = 1.0 / (2.0 * radius * (1.0 + 1e-6));
    if (!std::isfinite(inverseCellSize)) {
        return false;
    }
    const std::uint32_t slots = std::bit_ceil(static_cast<std::uint32_t>(std::max(n, 16)));
    slotBits = std::countr_zero(slots);
    slotMask = slots - 1;
    slotStart.assign(slots + 1, 0);
    particleSlot.resize(n);
    entries.resize(n);

    bool griddable = true;
#pragma omp parallel if (n >= kMinParallelItems)
    {
        // Counters shared by a team are claimed atomically; alone, a plain increment does.
        const bool shared = omp_get_num_threads() > 1;
        auto claim = [shared](int& counter) {
            return shared ? std::atomic_ref<int>(counter).fetch_add(1, std::memory_order_relaxed)
                          : counter++;
        };
#pragma omp for schedule(static) reduction(&& : griddable)
        for (int i = 0; i < n; ++i) {
            const Vector3d& p = particles[i].position;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                inside = inside && std::abs(p[k]) * inverseCellSize < kMaxCells;
            }
            griddable = griddable && inside;
            const std::uint32_t s =
                inside ? slotOf(cellOf(p.x()), cellOf(p.y()), cellOf(p.z())) : 0;
            particleSlot[i] = static_cast<int>(s);
            claim(slotStart[s + 1]);
        }
#pragma omp single
        {
            for (std::uint32_t s = 0; s < slots; ++s) {
                slotStart[s + 1] += slotStart[s];
            }
        }
        // Entries of one slot land in any order: the grid answers a set.
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            const int e = claim(slotStart[particleSlot[i]]);
            entries[e] = Entry{particles[i].position, i};
        }
    }
    if (!griddable) {
        return false;
    }
    // The scatter advanced each slot's start to its end, which is the next slot's start.
    for (std::uint32_t s = slots; s > 0; --s) {
        slotStart[s] = slotStart[s - 1];
    }
    slotStart[0] = 0;
    built = true;
    return true;
}

}  // namespace Kavri
