#include "engine/clearance_cache.h"

#include <cmath>

namespace Kavri {

namespace {

// Distances worked out in floating point are off by a few units in the last place of the
// coordinates, the radius and the travelled total: a ball is trusted this much less.
constexpr double kRoundingSlack = 1e-12;

}  // namespace

void ClearanceCache::resize(std::size_t count) {
    if (count != balls.size()) {
        balls.assign(count, Ball{});
    }
}

void ClearanceCache::forget() {
    ++epoch;
    travelled = 0.0;
}

void ClearanceCache::startPass(double reach, double scale) {
    passMargin = reach + kRoundingSlack * travelled;
    meshScale = scale;
}

void ClearanceCache::remember(std::size_t i, const Vector3d& x, double clearSquared) {
    const double radius = std::sqrt(clearSquared);
    // A particle inside the ball is within the radius of its centre: its coordinates are no
    // larger than the centre's and the radius.
    const double scale = 1.0 + meshScale + x.lpNorm<Eigen::Infinity>() + 2.0 * radius;
    balls[i] = Ball{x, radius - kRoundingSlack * scale, travelled, epoch};
}

}  // namespace Kavri
