#pragma once

#include <span>

#include "engine/collider.h"

namespace Kavri {

// Signed distance from each point to a collider's surface where the collider is now (its
// current pose, and a mesh's current vertices), by the rules the contacts use: a plane's
// (x - origin) . normal (0 everywhere for a zero normal), |x - centre| - radius for a
// sphere, the distance to the capsule's nearest axis point minus its radius, and a mesh's
// as MeshDistance gives it. Negative inside a sphere or a capsule, behind a plane and
// inside a closed mesh. `points` holds x, y, z of each point in turn and must be three times
// as long as `distances` (std::invalid_argument otherwise). Points are handled in parallel;
// every distance is the same on any number of threads.
void signedDistances(const Collider& collider, std::span<const double> points,
                     std::span<double> distances);

}  // namespace Kavri
