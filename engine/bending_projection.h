#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Where a hinge's solve ends without effect: a step shorter than kMinHingeStep, hinge ends
// closer than kMinHingeLength, a wing whose squared normal |e x (x - x0)|^2 is below
// kMinWingNormalSquared (the wing lies on the hinge line, |normal| < 1e-4), a fold angle
// within kHingeAtRest of the rest angle, or a denominator below kMinHingeDenominator.
// Building measures rest angles with a looser wing cut-off (ClothMesh's kMinRestWingNormal):
// an almost collinear wing gets a rest angle but is not driven.
inline constexpr double kMinHingeStep = 1e-6;
inline constexpr double kMinHingeLength = 1e-6;
inline constexpr double kMinWingNormalSquared = 1e-8;
inline constexpr double kHingeAtRest = 1e-6;
inline constexpr double kMinHingeDenominator = 1e-8;

// XPBD projection of a hinge's fold angle: A and B on the shared edge, C and D the wings,
// restAngle an unsigned fold angle (0 = flat). Inline so the solver's batch loop runs the
// very same arithmetic as BendingConstraint::solve without a call per hinge.
inline void projectHinge(std::vector<Particle>& particles, int idA, int idB, int idC, int idD,
                         double restAngle, double compliance, double dt, double& lambda) {
    if (dt < kMinHingeStep) {
        return;
    }
    Particle& pA = particles[idA];
    Particle& pB = particles[idB];
    Particle& pC = particles[idC];
    Particle& pD = particles[idD];
    const Vector3d& x0 = pA.position;
    const Vector3d& x1 = pB.position;
    const Vector3d& x2 = pC.position;
    const Vector3d& x3 = pD.position;

    const Vector3d e = x1 - x0;
    const double len = e.norm();
    if (len < kMinHingeLength) {
        return;
    }
    const Vector3d nC = e.cross(x2 - x0);
    const Vector3d nD = e.cross(x3 - x0);
    const double nC2 = nC.squaredNorm();
    const double nD2 = nD.squaredNorm();
    if (nC2 < kMinWingNormalSquared || nD2 < kMinWingNormalSquared) {
        return;
    }
    const double nCLen = std::sqrt(nC2);
    const double nDLen = std::sqrt(nD2);
    const double theta =
        std::atan2(nC.cross(nD).dot(e) / (nCLen * nDLen * len), nC.dot(nD) / (nCLen * nDLen));

    // theta is pi for a flat hinge; the rest angle counts from flat, so measure the fold
    // angle phi (0 flat, signed by the fold direction) and drive its magnitude.
    constexpr double pi = std::numbers::pi;
    const double phi = theta >= 0.0 ? pi - theta : -pi - theta;
    const double sign = phi >= 0.0 ? 1.0 : -1.0;
    const double c = std::abs(phi) - restAngle;
    if (std::abs(c) < kHingeAtRest) {
        return;
    }

    // -d(theta)/dx = d(phi)/dx, so sign * g is the gradient of |phi|.
    const double len2 = len * len;
    const Vector3d gC = sign * (len / nC2) * nC;
    const Vector3d gD = -sign * (len / nD2) * nD;
    const Vector3d gA = ((x2 - x1).dot(e) / len2) * gC + ((x3 - x1).dot(e) / len2) * gD;
    const Vector3d gB = ((x0 - x2).dot(e) / len2) * gC + ((x0 - x3).dot(e) / len2) * gD;

    const double wA = pA.inverseMass;
    const double wB = pB.inverseMass;
    const double wC = pC.inverseMass;
    const double wD = pD.inverseMass;
    const double alphaTilde = compliance / (dt * dt);
    const double denominator = wA * gA.squaredNorm() + wB * gB.squaredNorm() +
                               wC * gC.squaredNorm() + wD * gD.squaredNorm() + alphaTilde;
    if (denominator < kMinHingeDenominator) {
        return;
    }
    const double dLambda = -(c + alphaTilde * lambda) / denominator;
    lambda += dLambda;

    pA.setPosition(pA.position + wA * dLambda * gA);
    pB.setPosition(pB.position + wB * dLambda * gB);
    pC.setPosition(pC.position + wC * dLambda * gC);
    pD.setPosition(pD.position + wD * dLambda * gD);
}

}  // namespace Kavri
