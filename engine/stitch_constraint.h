#pragma once

#include "engine/constraint.h"

namespace Kavri {

// Pulls two particles together (a distance constraint with rest length 0).
class StitchConstraint : public Constraint {
public:
    StitchConstraint(int idA, int idB, double compliance)
        : Constraint(compliance), idA(idA), idB(idB) {}

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {idA, idB}; }

private:
    int idA;
    int idB;
};

}  // namespace Kavri
