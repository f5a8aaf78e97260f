/*
 * Solves the pair constraints: stitches draw two particles together through the shared pair
 * projection, pins pull one particle toward its point, and contacts push a close pair apart to the
 * contact thickness, with friction worked out first from the step's motion so far.
 */
#include "engine/contact_constraint.h"
#include "engine/distance_constraint.h"
#include "engine/pair_projection.h"
#include "engine/pin_constraint.h"
#include "engine/point_projection.h"
#include "engine/stitch_constraint.h"

namespace Kavri {

void StitchConstraint::solve(std::vector<Particle>& particles, double dt) {
    // Rest length 0, so the two particles are drawn onto each other.
    projectPair(particles, idA, idB, 0.0, Constraint::compliance, dt, lambda);
}

void PinConstraint::solve(std::vector<Particle>& particles, double dt) {
    projectTowardPoint(particles[particleId], targetPosition, 0.0, compliance, dt, lambda);
}

void ContactConstraint::solve(std::vector<Particle>& particles, double dt) {
    Particle& a = particles[idA];
    Particle& b = particles[idB];
    const double alphaTilde = compliance / (dt * dt);
    const double wA = a.inverseMass;
    const double wB = b.inverseMass;
    const double w = wA + wB;
    // Both particles immovable and the contact stiff: nothing can move, so nothing is done.
    if (w + alphaTilde < 1e-12) {
        return;
    }
    const Vector3d d = a.position - b.position;
    const double distSq = d.squaredNorm();
    // Only pairs closer than thickness are pushed; a coincident pair has no normal to push along.
    if (distSq >= thickness * thickness || distSq < 1e-12) {
        return;
    }
    const double dist = std::sqrt(distSq);
    const Vector3d n = d / dist;
    // No multiplier is kept: wA = wB = 1, compliance 0, thickness 0.1, dist 0.04 give dLambda
    // 0.03, each particle moves 0.03, and they end 0.1 apart.
    const double dLambda = (thickness - dist) / (w + alphaTilde);

    // Friction divides by w; with w exactly 0 (only reachable with negative inverse masses)
    // it is skipped and only the normal push remains.
    if (w != 0.0) {
        const Vector3d r = (a.position - a.oldPosition) - (b.position - b.oldPosition);
        const Vector3d t = r - r.dot(n) * n;
        const double tNorm = t.norm();
        if (tNorm > 1e-12) {
            // Static: tangential slip within staticFriction times the push is undone in mass
            // ratio; otherwise dynamic friction slows the tangential velocity by shifting old
            // positions, by at most the whole tangential velocity.
            if (staticFriction * dLambda > tNorm) {
                a.setPosition(a.position - (wA / w) * t);
                b.setPosition(b.position + (wB / w) * t);
            } else {
                const Vector3d v =
                    (a.position - a.oldPosition) / dt - (b.position - b.oldPosition) / dt;
                const Vector3d vt = v - v.dot(n) * n;
                const double vtNorm = vt.norm();
                if (vtNorm > 1e-12) {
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
