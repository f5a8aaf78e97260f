#include "engine/clearance_cache.h"

#include <algorithm>
#include <cmath>

namespace Kavri {

namespace {

// Distances worked out in floating point are off by a few units in the last place of the
// coordinates, the radius and the travelled totals: a ball is trusted this much less.
constexpr double kRoundingSlack = 1e-12;

}  // namespace

void ClearanceCache::resize(std::size_t count) {
    if (count != balls.size()) {
        balls.assign(count, Ball{});
    }
}

void ClearanceCache::forget() {
    ++epoch;
    travelled.fill(0.0);
    mostTravelled = 0.0;
}

void ClearanceCache::meshMoved(const PerPart& distances) {
    for (std::size_t p = 0; p < travelled.size(); ++p) {
        travelled[p] += distances[p];
        mostTravelled = std::max(mostTravelled, travelled[p]);
    }
}

void ClearanceCache::startPass(double reach, double scale) {
    passMargin = reach + kRoundingSlack * mostTravelled;
    meshScale = scale;
}

bool ClearanceCache::clearOf(std::size_t i, const Vector3d& x) const {
    const Ball& ball = balls[i];
    if (ball.epoch != epoch) {
        return false;
    }
    // Written so that a NaN anywhere (a particle that is not finite) says no.
    const double move = (x - ball.centre).norm() + passMargin;
    if (move + mostTravelled < ball.lowestLimit) {
        return true;  // clear of every part, however far each moved
    }
    for (std::size_t p = 0; p < travelled.size(); ++p) {
        if (!(move + travelled[p] < ball.limit[p])) {
            return false;
        }
    }
    return true;
}

void ClearanceCache::remember(std::size_t i, const Vector3d& x, const PerPart& clearSquared) {
    Ball& ball = balls[i];
    ball.centre = x;
    ball.epoch = epoch;
    const double scale = 1.0 + meshScale + x.lpNorm<Eigen::Infinity>();
    for (std::size_t p = 0; p < travelled.size(); ++p) {
        const double radius = std::sqrt(clearSquared[p]);
        // A particle inside the ball is within the radius of its centre: its coordinates are
        // no larger than the centre's and the radius.
        ball.limit[p] = radius - kRoundingSlack * (scale + 2.0 * radius) + travelled[p];
    }
    // The lowest, or a NaN if any is (then nothing is known).
    ball.lowestLimit = ball.limit[0];
    for (double limit : ball.limit) {
        if (!(limit >= ball.lowestLimit) && !std::isnan(ball.lowestLimit)) {
            ball.lowestLimit = limit;
        }
    }
}

}  // namespace Kavri
