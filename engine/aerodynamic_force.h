#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "engine/force.h"
#include "engine/records.h"
#include "engine/vector_types.h"

namespace Kavri {

// Pressure drag along the normal of each face, from its motion relative to a gusting wind.
//
// Each face's share is computed in parallel, then each particle sums the shares of its
// faces in face order: the additions to a particle are exactly those of one thread walking
// the faces in order, so the result is the same bits on any team, without atomics.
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
    // One face's force on each of its corners, or none when the face is skipped (adding a
    // zero would still turn a -0.0 accumulator into +0.0).
    struct FaceShare {
        Vector3d share;
        bool acts;
    };

    static constexpr std::size_t kNotChecked = std::numeric_limits<std::size_t>::max();

    // Checks the faces against a new particle count and builds the per-particle face lists.
    void prepare(std::size_t particleCount);
    // Computes shares[k] from the velocities and positions, for face k alone or for `count`
    // faces from `first` on at once (up to lanes::kLaneCount, only when the processor has
    // the vector lanes), with the same bits.
    void shareFace(const std::vector<Particle>& particles, int k, const Vector3d& wind);
    void shareFacesInLanes(const std::vector<Particle>& particles, int first, int count,
                           const Vector3d& wind);

    std::vector<AeroFace> faces;
    Vector3d windVelocity;
    double airDensity;
    double time = 0.0;
    std::size_t checkedParticleCount = kNotChecked;  // array size the lists were built for
    // Working arrays, sized by prepare so that apply allocates nothing.
    std::vector<FaceShare> shares;     // one per face
    std::vector<Vector3d> velocities;  // one per particle; only those of touched particles set
    std::vector<int> touched;          // particles some face names, ascending
    // Faces of touched[i]: faceOfCorner[firstCorner[i] .. firstCorner[i + 1]), face index
    // ascending, a face once per corner that names the particle.
    std::vector<std::size_t> firstCorner;
    std::vector<int> faceOfCorner;
};

}  // namespace Kavri
