#pragma once

#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Where a solve ends without effect: particles closer than kCoincidentDistance give no
// direction to push along, and a weight w + alphaTilde below kImmovableWeight means nothing
// can move.
inline constexpr double kCoincidentDistance = 1e-6;
inline constexpr double kImmovableWeight = 1e-12;

// One scalar condition on some particles, projected by the XPBD rule with an accumulated
// multiplier. The solver owns every constraint uniquely.
class Constraint {
public:
    virtual ~Constraint() = default;
    virtual void solve(std::vector<Particle>& particles, double dt) = 0;
    void resetLambda() { lambda = 0.0; }
    double getLambda() const { return lambda; }
    void setLambda(double value) { lambda = value; }
    // The particles the constraint moves; the constraint graph is built from these lists.
    virtual std::vector<int> getParticleIds() const = 0;

protected:
    Constraint() = default;
    explicit Constraint(double compliance) : compliance(compliance) {}

    double lambda = 0.0;
    double compliance = 0.0;
};

}  // namespace Kavri
