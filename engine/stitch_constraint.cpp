/*
 * Stitch solve: one compliant pair projection to rest length 0, passing lambda.
 */
#include "engine/stitch_constraint.h"

#include "engine/pair_projection.h"

namespace Kavri {

void StitchConstraint::solve(std::vector<Particle>& particles, double dt) {
    projectPair(particles, idA, idB, 0.0, Constraint::compliance, dt, lambda);
}

}  // namespace Kavri
