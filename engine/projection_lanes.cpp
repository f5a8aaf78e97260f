/*
 * Projects distance and hinge constraints four batch entries at a time: positions and inverse
 * masses are gathered into lanes, the XPBD step runs on all lanes at once, and a mask keeps only
 * lanes that are in range and not degenerate. Lanes at or past count copy entry 0 so every load is
 * in bounds; their results are never written. Write-back goes lane by lane, storing the new
 * multiplier and positions only for lanes left on.
 */
#include "engine/projection_lanes.h"

#include <cmath>
#include <numbers>

#include "engine/bending_projection.h"
#include "engine/constraint.h"
#include "engine/lane_math.h"

namespace Kavri {

namespace {

using namespace lanes;

// The particles at place `slot` of each lane's entry.
struct LaneParticles {
    Particle* of[kLaneCount];

    LaneParticles(Particle* particles, const BatchEntry* entries, int count, int slot) {
        for (int lane = 0; lane < kLaneCount; ++lane) {
            of[lane] = particles + entries[lane < count ? lane : 0].particleIds[slot];
        }
    }
    KAVRI_LANES LaneVectors positions() const {
        return gather({&of[0]->position, &of[1]->position, &of[2]->position, &of[3]->position});
    }
    KAVRI_LANES Lanes inverseMasses() const {
        return Lanes{of[0]->inverseMass, of[1]->inverseMass, of[2]->inverseMass,
                     of[3]->inverseMass};
    }
    // Writes lane `lane` of `p` as the position of that lane's particle.
    KAVRI_LANES void place(int lane, const LaneVectors& p) const {
        of[lane]->position = laneOf(p, lane);
    }
};

// Reads one double member of each lane's entry through a member pointer, so one helper serves both
// rest and compliance.
KAVRI_LANES inline Lanes entryValues(const BatchEntry* entries, int count,
                                     double BatchEntry::*field) {
    auto at = [&](int lane) { return entries[lane < count ? lane : 0].*field; };
    return Lanes{at(0), at(1), at(2), at(3)};
}

KAVRI_LANES inline Lanes laneValues(const double* values, int count) {
    auto at = [&](int lane) { return values[lane < count ? lane : 0]; };
    return Lanes{at(0), at(1), at(2), at(3)};
}

}  // namespace

KAVRI_LANES void projectPairLanes(Particle* particles, const BatchEntry* entries, double* lambdas,
                                  int count, double dt) {
    const LaneParticles a(particles, entries, count, 0);
    const LaneParticles b(particles, entries, count, 1);
    const LaneVectors xA = a.positions();
    const LaneVectors xB = b.positions();
    const LaneVectors d = xA - xB;
    const Lanes dist = squareRoot(dot(d, d));
    const Lanes wA = a.inverseMasses();
    const Lanes wB = b.inverseMasses();
    // The comparisons are those of projectPair negated, so a NaN goes on as it does there.
    const LaneMask on =
        firstLanes(count) & ~(dist < broadcast(kCoincidentDistance)) & ~(wA + wB == broadcast(0.0));
    if (!anyOn(on)) {
        return;
    }
    const Lanes c = dist - entryValues(entries, count, &BatchEntry::rest);
    const Lanes alphaTilde = entryValues(entries, count, &BatchEntry::compliance) / (dt * dt);
    const Lanes lambda = laneValues(lambdas, count);
    // Rest 1, dist 1.2, wA = wB = 1, compliance 0: c = 0.2, dLambda = -0.1, each end moves 0.1
    // inward and dist becomes 1.
    const Lanes dLambda = (-c - alphaTilde * lambda) / (wA + wB + alphaTilde);
    const Lanes newLambda = lambda + dLambda;
    // Computed on every lane, masked ones too; a near-zero dist there only affects values that are
    // then discarded.
    const LaneVectors n = d / dist;
    const LaneVectors newA = xA + (wA * dLambda) * n;
    const LaneVectors newB = xB - (wB * dLambda) * n;
    for (int lane = 0; lane < count; ++lane) {
        if (on[lane]) {
            lambdas[lane] = newLambda[lane];
            a.place(lane, newA);
            b.place(lane, newB);
        }
    }
}

KAVRI_LANES void projectHingeLanes(Particle* particles, const BatchEntry* entries, double* lambdas,
                                   int count, double dt) {
    // Too small a step skips the whole batch, before any particle is read.
    if (dt < kMinHingeStep) {
        return;
    }
    const LaneParticles a(particles, entries, count, 0);
    const LaneParticles b(particles, entries, count, 1);
    const LaneParticles c(particles, entries, count, 2);
    const LaneParticles d(particles, entries, count, 3);
    const LaneVectors x0 = a.positions();
    const LaneVectors x1 = b.positions();
    const LaneVectors x2 = c.positions();
    const LaneVectors x3 = d.positions();

    const LaneVectors e = x1 - x0;
    const Lanes len = squareRoot(dot(e, e));
    const LaneVectors nC = cross(e, x2 - x0);
    const LaneVectors nD = cross(e, x3 - x0);
    const Lanes nC2 = dot(nC, nC);
    const Lanes nD2 = dot(nD, nD);
    // A lane is off when its hinge edge is too short or a wing is too flat to give a normal.
    LaneMask on = firstLanes(count) & ~(len < broadcast(kMinHingeLength)) &
                  ~(nC2 < broadcast(kMinWingNormalSquared)) &
                  ~(nD2 < broadcast(kMinWingNormalSquared));
    if (!anyOn(on)) {
        return;
    }
    const Lanes nCLen = squareRoot(nC2);
    const Lanes nDLen = squareRoot(nD2);
    // The sine is signed by the edge direction, so atan2 yields a signed angle between the wing
    // normals.
    const Lanes sine = dot(cross(nC, nD), e) / (nCLen * nDLen * len);
    const Lanes cosine = dot(nC, nD) / (nCLen * nDLen);
    // The library's atan2, lane by lane, as the single projection calls it.
    Lanes theta = broadcast(0.0);
    for (int lane = 0; lane < kLaneCount; ++lane) {
        if (on[lane]) {
            theta[lane] = std::atan2(sine[lane], cosine[lane]);
        }
    }

    constexpr double pi = std::numbers::pi;
    // Folds theta into the bend: a flat sheet with its wings on opposite sides has opposite
    // normals, theta = ±pi and phi = 0; sign keeps the fold direction.
    const Lanes phi = theta >= broadcast(0.0) ? broadcast(pi) - theta : broadcast(-pi) - theta;
    const Lanes sign = phi >= broadcast(0.0) ? broadcast(1.0) : broadcast(-1.0);
    const Lanes angle = magnitude(phi) - entryValues(entries, count, &BatchEntry::rest);
    // Lanes already within kHingeAtRest of their rest angle are left alone.
    on &= ~(magnitude(angle) < broadcast(kHingeAtRest));

    const Lanes len2 = len * len;
    // Gradients of the angle for the wing tips; the edge ends get their sums weighted by where
    // each tip projects onto the edge.
    const LaneVectors gC = (sign * (len / nC2)) * nC;
    const LaneVectors gD = (-sign * (len / nD2)) * nD;
    const LaneVectors gA = (dot(x2 - x1, e) / len2) * gC + (dot(x3 - x1, e) / len2) * gD;
    const LaneVectors gB = (dot(x0 - x2, e) / len2) * gC + (dot(x0 - x3, e) / len2) * gD;

    const Lanes wA = a.inverseMasses();
    const Lanes wB = b.inverseMasses();
    const Lanes wC = c.inverseMasses();
    const Lanes wD = d.inverseMasses();
    const Lanes alphaTilde = entryValues(entries, count, &BatchEntry::compliance) / (dt * dt);
    const Lanes denominator =
        wA * dot(gA, gA) + wB * dot(gB, gB) + wC * dot(gC, gC) + wD * dot(gD, gD) + alphaTilde;
    // A near-zero denominator (immovable particles with a stiff constraint) would blow up dLambda,
    // so that lane is dropped.
    on &= ~(denominator < broadcast(kMinHingeDenominator));
    const Lanes lambda = laneValues(lambdas, count);
    // XPBD step: the angle error plus the compliance term, over the generalized inverse mass.
    const Lanes dLambda = -(angle + alphaTilde * lambda) / denominator;
    const Lanes newLambda = lambda + dLambda;
    const LaneVectors newA = x0 + (wA * dLambda) * gA;
    const LaneVectors newB = x1 + (wB * dLambda) * gB;
    const LaneVectors newC = x2 + (wC * dLambda) * gC;
    const LaneVectors newD = x3 + (wD * dLambda) * gD;
    // Only active lanes in range write their multiplier and four positions back.
    for (int lane = 0; lane < count; ++lane) {
        if (on[lane]) {
            lambdas[lane] = newLambda[lane];
            a.place(lane, newA);
            b.place(lane, newB);
            c.place(lane, newC);
            d.place(lane, newD);
        }
    }
}

}  // namespace Kavri
