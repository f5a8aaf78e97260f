#pragma once

#include "engine/constraint.h"

namespace Kavri {

// Holds a particle at a fixed point; lives in the solver's pin list, which zeroes its
// multiplier at the start of every substep like any other constraint's.
class PinConstraint : public Constraint {
public:
    PinConstraint(int particleId, const Vector3d& targetPosition, double compliance)
        : Constraint(compliance), particleId(particleId), targetPosition(targetPosition) {}

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {particleId}; }

    int getParticleId() const { return particleId; }

private:
    int particleId;
    Vector3d targetPosition;
};

}  // namespace Kavri
