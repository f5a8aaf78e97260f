#pragma once

#include "engine/constraint.h"
#include "engine/pair_projection.h"

namespace Kavri {

// Keeps two particles at a rest distance. Its compliance lives in a field of its own; the
// base compliance stays 0.
class DistanceConstraint : public Constraint {
public:
    DistanceConstraint(int idA, int idB, double restLength, double compliance)
        : idA(idA), idB(idB), restLength(restLength), compliance(compliance) {}

    void solve(std::vector<Particle>& particles, double dt) override {
        projectPair(particles, idA, idB, restLength, compliance, dt, lambda);
    }
    std::vector<int> getParticleIds() const override { return {idA, idB}; }

    int getIdA() const { return idA; }
    int getIdB() const { return idB; }
    double getRestLength() const { return restLength; }
    double getCompliance() const { return compliance; }

private:
    int idA;
    int idB;
    double restLength;
    double compliance;
};

}  // namespace Kavri
