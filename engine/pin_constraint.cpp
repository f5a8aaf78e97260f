/*
 * Pulls the pinned particle toward its target point with rest length 0.
 */
#include "engine/pin_constraint.h"

#include "engine/point_projection.h"

namespace Kavri {

void PinConstraint::solve(std::vector<Particle>& particles, double dt) {
    projectTowardPoint(particles[particleId], targetPosition, 0.0, compliance, dt, lambda);
}

}  // namespace Kavri
