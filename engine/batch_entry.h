#pragma once

#include <array>

namespace Kavri {

// One constraint of the solver's batch walk, held flat: its immutable ids, rest value and
// compliance (its multiplier is kept beside it, in an array of its own).
struct BatchEntry {
    // Particle ids, -1 after the last; the last place tells the kind: kDistanceEntry,
    // kObjectEntry (solved through its object; the first three ids are only fetched ahead),
    // otherwise the fourth particle of a hinge.
    std::array<int, 4> particleIds;
    double rest;  // rest length or rest angle
    double compliance;
};
static_assert(sizeof(BatchEntry) == 32, "the solve streams through the entries");

inline constexpr int kDistanceEntry = -2;
inline constexpr int kObjectEntry = -3;

// In the order the walk groups them within a stretch of the cloth.
enum class EntryKind { kDistance, kHinge, kObject };

inline EntryKind kindOf(const BatchEntry& entry) {
    const int last = entry.particleIds[3];
    return last == kDistanceEntry ? EntryKind::kDistance
           : last >= 0            ? EntryKind::kHinge
                                  : EntryKind::kObject;
}

}  // namespace Kavri
