/*
 * One self-contact pass using the given thickness and the solver's collision compliance and
 * frictions.
 */
#include "engine/solver.h"

namespace Kavri {

void Solver::solveSelfCollisions(double dt, double thickness) {
    selfCollision.solve(particles, adjacency, spatialHash,
                        {thickness, collisionCompliance, staticFriction, dynamicFriction}, dt);
}

}  // namespace Kavri
