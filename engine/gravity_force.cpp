/*
 * Implements GravityForce. The vector is checked finite on construction and on every change. apply
 * adds it to each particle with a nonzero inverse mass, with the particles split across threads by
 * parallelFor.
 */
#include "engine/gravity_force.h"

#include "engine/finite.h"
#include "engine/parallel.h"

namespace Kavri {

GravityForce::GravityForce(const Vector3d& gravity)
    : gravity(checkedFinite(gravity, "GravityForce", "gravity")) {}

void GravityForce::setGravity(const Vector3d& g) {
    requireFinite(g, "GravityForce::setGravity", "gravity");
    gravity = g;
}

void GravityForce::apply(std::vector<Particle>& particles, double) {
    const int n = static_cast<int>(particles.size());
    parallelFor(n, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            // Each particle is visited once, by one thread.
            if (particles[i].inverseMass != 0.0) {
                particles[i].addForceAlone(gravity);
            }
        }
    });
}

}  // namespace Kavri
