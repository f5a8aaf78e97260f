#include "engine/contact_constraint.h"

#include <algorithm>
#include <cmath>

namespace Kavri {

namespace {

// Contacts compare squared distances: closer than this the pair gives no normal.
constexpr double kCoincidentSquaredDistance = 1e-12;
// Below it the relative displacement or velocity has no tangential direction to apply
// friction along.
constexpr double kMinSlip = 1e-12;

}  // namespace

void ContactConstraint::solve(std::vector<Particle>& particles, double dt) {
    Particle& a = particles[idA];
    Particle& b = particles[idB];
    const double alphaTilde = compliance / (dt * dt);
    const double wA = a.inverseMass;
    const double wB = b.inverseMass;
    const double w = wA + wB;
    if (w + alphaTilde < kImmovableWeight) {
        return;
    }
    const Vector3d d = a.position - b.position;
    const double distSq = d.squaredNorm();
    if (distSq >= thickness * thickness || distSq < kCoincidentSquaredDistance) {
        return;
    }
    const double dist = std::sqrt(distSq);
    const Vector3d n = d / dist;
    const double dLambda = (thickness - dist) / (w + alphaTilde);

    // Friction divides by w; with w exactly 0 (only reachable with negative inverse masses)
    // it is skipped and only the normal push remains.
    if (w != 0.0) {
        const Vector3d r = (a.position - a.oldPosition) - (b.position - b.oldPosition);
        const Vector3d t = r - r.dot(n) * n;
        const double tNorm = t.norm();
        if (tNorm > kMinSlip) {
            if (staticFriction * dLambda > tNorm) {
                a.setPosition(a.position - (wA / w) * t);
                b.setPosition(b.position + (wB / w) * t);
            } else {
                const Vector3d v =
                    (a.position - a.oldPosition) / dt - (b.position - b.oldPosition) / dt;
                const Vector3d vt = v - v.dot(n) * n;
                const double vtNorm = vt.norm();
                if (vtNorm > kMinSlip) {
                    const double s = std::min(vtNorm, dynamicFriction * dLambda / dt);
                    const Vector3d dv = -s * vt / vtNorm;
                    a.setOldPosition(a.oldPosition - (wA / w) * dv * dt);
                    b.setOldPosition(b.oldPosition + (wB / w) * dv * dt);
                }
            }
        }
    }
    a.setPosition(a.position + wA * dLambda * n);
    b.setPosition(b.position - wB * dLambda * n);
}

}  // namespace Kavri
