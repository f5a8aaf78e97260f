#pragma once

#include <vector>

#include "engine/constraint.h"

namespace Kavri {

// XPBD projection of a two-particle constraint along n = (x_A - x_B) / |x_A - x_B|.
// Returns false when the pair is degenerate and nothing moved. Inline so the solver's batch
// loop can run it without a call per distance constraint.
inline bool projectPair(std::vector<Particle>& particles, int idA, int idB, double restLength,
                        double compliance, double dt, double& lambda) {
    Particle& a = particles[idA];
    Particle& b = particles[idB];
    const Vector3d d = a.position - b.position;
    const double dist = d.norm();
    if (dist < kCoincidentDistance) {
        return false;
    }
    const double wA = a.inverseMass;
    const double wB = b.inverseMass;
    if (wA + wB == 0.0) {
        return false;
    }
    const double c = dist - restLength;
    const double alphaTilde = compliance / (dt * dt);
    const double dLambda = (-c - alphaTilde * lambda) / (wA + wB + alphaTilde);
    lambda += dLambda;
    const Vector3d n = d / dist;
    a.setPosition(a.position + wA * dLambda * n);
    b.setPosition(b.position - wB * dLambda * n);
    return true;
}

}  // namespace Kavri
