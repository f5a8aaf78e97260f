#pragma once

#include "engine/batch_entry.h"
#include "engine/lane_math.h"
#include "engine/particle.h"

namespace Kavri {

// Projects up to lanes::kLaneCount batch entries of one kind at once, one per vector lane
// (see lane_math.h; only where lanes::vectorLanesAvailable()). Each lane runs the very
// operations of projectPair or projectHinge in the same order, so the results equal one
// call per entry to the bit. The entries must share no particle, as entries of one batch
// do; each returns without effect exactly where its single projection would.
//
// entries[0 .. count) are distance entries, count in 1 .. lanes::kLaneCount; lambdas[k] is
// the multiplier of entries[k].
void projectPairLanes(Particle* particles, const BatchEntry* entries, double* lambdas, int count,
                      double dt);
// The same for hinges.
void projectHingeLanes(Particle* particles, const BatchEntry* entries, double* lambdas, int count,
                       double dt);

}  // namespace Kavri
