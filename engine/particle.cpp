/*
 * Particle stepping: atomic force accumulation, damped Verlet integration, mass addition, and
 * velocity read from the last step.
 */
#include "engine/particle.h"

#include <atomic>

namespace Kavri {

namespace {

// Below this step (negative ones included) a particle reports no velocity.
constexpr double kMinVelocityStep = 1e-7;

}  // namespace

void Particle::addForce(const Vector3d& f) {
    for (int k = 0; k < 3; ++k) {
        std::atomic_ref<double>(force[k]).fetch_add(f[k] * inverseMass, std::memory_order_relaxed);
    }
}

void Particle::integrate(double dt) {
    // Also catches zero, negative and NaN inverse mass: the particle stays put and reads zero
    // velocity.
    if (!(inverseMass > 0.0)) {
        force.setZero();
        oldPosition = position;
        return;
    }
    const Vector3d next = (position - oldPosition) * damping + position + force * (dt * dt);
    oldPosition = position;
    position = next;
    force.setZero();
}

void Particle::addMass(double mass) {
    if (inverseMass == 0.0) {
        return;
    }
    // Masses add: inverseMass 0.5 plus mass 2 gives 1 / (2 + 2) = 0.25; 0 means fixed and stays
    // so.
    inverseMass = 1.0 / (1.0 / inverseMass + mass);
}

Vector3d Particle::getVelocity(double dt) const {
    if (dt < kMinVelocityStep) {
        return Vector3d::Zero();
    }
    return (position - oldPosition) / dt;
}

}  // namespace Kavri
