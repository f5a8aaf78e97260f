#pragma once

#include <cstddef>
#include <vector>

#include "engine/force.h"
#include "engine/records.h"
#include "engine/vector_types.h"

namespace Kavri {

// Pressure drag along the normal of each face, from its motion relative to a gusting wind.
class AerodynamicForce : public Force {
public:
    // Wind and density must be finite (std::invalid_argument).
    AerodynamicForce(const std::vector<AeroFace>& faces, const Vector3d& windVelocity,
                     double airDensity);

    // Throws std::out_of_range, before anything is added, when a face names a particle
    // outside the array.
    void apply(std::vector<Particle>& particles, double dt) override;

    double getTime() const { return time; }

private:
    // Marks the faces that share a particle with a face of another block of the split
    // parallelFor makes; only those need atomic additions.
    void markSharedFaces(std::size_t particleCount);

    std::vector<AeroFace> faces;
    Vector3d windVelocity;
    double airDensity;
    double time = 0.0;
    std::size_t checkedParticleCount = 0;  // array size the faces were last checked against
    std::vector<char> faceShared;          // made with the check of the faces
};

}  // namespace Kavri
