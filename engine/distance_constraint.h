/*
 * Declares a constraint that holds two particles at a rest length. Its solve hands the pair, its
 * compliance, the step and its own accumulated lambda to projectPair.
 */
#pragma once

#include "engine/constraint.h"
#include "engine/pair_projection.h"

namespace Kavri {

// Keeps two particles at a rest distance.
class DistanceConstraint : public Constraint {
public:
    DistanceConstraint(int idA, int idB, double restLength, double compliance)
        : Constraint(compliance), idA(idA), idB(idB), restLength(restLength) {}

    void solve(std::vector<Particle>& particles, double dt) override {
        // The same lambda member is passed on every solve, so the multiplier accumulates across
        // iterations until resetLambda clears it.
        projectPair(particles, idA, idB, restLength, compliance, dt, lambda);
    }
    // The constraint graph pairs this constraint with any other that names either id.
    std::vector<int> getParticleIds() const override { return {idA, idB}; }

    int getIdA() const { return idA; }
    int getIdB() const { return idB; }
    double getRestLength() const { return restLength; }
    // Exposes the compliance that Constraint keeps protected.
    double getCompliance() const { return compliance; }

private:
    int idA;
    int idB;
    double restLength;
};

}  // namespace Kavri
