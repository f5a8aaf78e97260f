#pragma once

#include "engine/constraint.h"

namespace Kavri {

// Pushes two particles apart to the contact distance, with static and dynamic friction.
// Made on the stack by the self-collision pass and dropped after one solve.
class ContactConstraint : public Constraint {
public:
    ContactConstraint(int idA, int idB, double thickness, double compliance, double staticFriction,
                      double dynamicFriction)
        : Constraint(compliance),
          idA(idA),
          idB(idB),
          thickness(thickness),
          staticFriction(staticFriction),
          dynamicFriction(dynamicFriction) {}

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {idA, idB}; }

private:
    int idA;
    int idB;
    double thickness;
    double staticFriction;
    double dynamicFriction;
};

}  // namespace Kavri
