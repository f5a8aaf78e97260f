#pragma once

#include <vector>

#include "engine/force.h"
#include "engine/vector_types.h"

namespace Kavri {

// A constant acceleration vector, scaled by each particle's inverse mass.
class GravityForce : public Force {
public:
    // The vector must be finite (std::invalid_argument), here and in setGravity.
    explicit GravityForce(const Vector3d& gravity);

    void apply(std::vector<Particle>& particles, double dt) override;
    void setGravity(const Vector3d& g);
    const Vector3d& getGravity() const { return gravity; }

private:
    Vector3d gravity;
};

}  // namespace Kavri
