/*
 * Solves a hinge by passing its four particles, rest angle and multiplier to projectHinge.
 */
#include "engine/bending_constraint.h"

#include "engine/bending_projection.h"

namespace Kavri {

void BendingConstraint::solve(std::vector<Particle>& particles, double dt) {
    projectHinge(particles, idA, idB, idC, idD, restAngle, compliance, dt, lambda);
}

}  // namespace Kavri
