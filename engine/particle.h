#pragma once

#include "engine/vector_types.h"

namespace Kavri {

// The only moving thing of the simulation. Lives by value in the solver's particle array;
// everything else refers to a particle by its index there.
struct Particle {
    Vector3d position;
    Vector3d oldPosition;
    Vector3d force = Vector3d::Zero();  // accumulated force times inverseMass (an acceleration)
    double inverseMass = 1.0;
    double damping = 0.99;

    explicit Particle(const Vector3d& initialPosition)
        : position(initialPosition), oldPosition(initialPosition) {}

    // Safe to call for one particle from several threads at once: each component is an
    // atomic read-modify-write, so the force loops lose no addition.
    void addForce(const Vector3d& f);
    // addForce without the atomic operations, for a particle no other thread touches
    // meanwhile: each component gets the same product added, so the sum is the same to the bit.
    void addForceAlone(const Vector3d& f) { force += f * inverseMass; }
    void clearForces() { force.setZero(); }
    void integrate(double dt);
    void addMass(double mass);

    void setPosition(const Vector3d& p) { position = p; }
    void setOldPosition(const Vector3d& p) { oldPosition = p; }
    void setInverseMass(double w) { inverseMass = w; }

    const Vector3d& getPosition() const { return position; }
    const Vector3d& getOldPosition() const { return oldPosition; }
    double getInverseMass() const { return inverseMass; }
    Vector3d getVelocity(double dt) const;
};

}  // namespace Kavri
