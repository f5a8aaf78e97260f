#include "engine/clearance_cache.h"

#include <cmath>

namespace Kavri {

namespace {

// Distances worked out in floating point are off by a few units in the last place of the
// coordinates, the radius and the travelled total: a ball is trusted only this much less.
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

bool ClearanceCache::clearOf(std::size_t i, const Vector3d& x, double reach, double scale) const {
    const Ball& ball = balls[i];
    if (ball.epoch != epoch) {
        return false;
    }
    const double slack = kRoundingSlack * (1.0 + scale + ball.radius + travelled);
    // Written so that a NaN anywhere (a particle that is not finite) says no.
    return (x - ball.centre).norm() + (travelled - ball.travelled) + reach + slack < ball.radius;
}

void ClearanceCache::remember(std::size_t i, const Vector3d& x, double clearSquared) {
    balls[i] = Ball{x, std::sqrt(clearSquared), travelled, epoch};
}

}  // namespace Kavri
