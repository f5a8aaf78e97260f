#pragma once

#include "engine/constraint.h"

namespace Kavri {

// Drives the fold angle of a hinge: A and B on the shared edge, C and D the wings of the
// two triangles. The rest angle is an unsigned fold angle (0 = flat).
class BendingConstraint : public Constraint {
public:
    BendingConstraint(int idA, int idB, int idC, int idD, double restAngle, double compliance)
        : Constraint(compliance), idA(idA), idB(idB), idC(idC), idD(idD), restAngle(restAngle) {}

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {idA, idB, idC, idD}; }

    double getRestAngle() const { return restAngle; }
    double getCompliance() const { return compliance; }

private:
    int idA;
    int idB;
    int idC;
    int idD;
    double restAngle;
};

}  // namespace Kavri
