#pragma once

#include <vector>

#include "engine/particle.h"

namespace Kavri {

// An external load; adds to the particles' force accumulators once per substep.
class Force {
public:
    virtual ~Force() = default;
    virtual void apply(std::vector<Particle>& particles, double dt) = 0;
};

}  // namespace Kavri
