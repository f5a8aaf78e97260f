#pragma once

#include <array>
#include <vector>

#include "engine/constraint.h"
#include "engine/records.h"

namespace Kavri {

// Keeps the volume enclosed by a closed triangle surface at its initial value. Reports no
// particles to the graph, so it goes last in its batch; the batch walk orders it by the
// particles of its surface.
class VolumeConstraint : public Constraint {
public:
    // Measures the rest volume on `particles`; throws std::out_of_range when a triangle
    // names a particle outside that list.
    VolumeConstraint(const std::vector<Triangle>& triangles, const std::vector<Particle>& particles,
                     double compliance);

    // A surface that enclosed no volume (no triangles, or flat) has no relative error to
    // correct, so the solve does nothing then.
    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {}; }

    double computeVolume(const std::vector<Particle>& particles) const;
    double getRestVolume() const { return restVolume; }
    const std::vector<Triangle>& getTriangles() const { return triangles; }
    // The distinct particles of the surface, ascending: all that a solve reads or moves.
    const std::vector<int>& getSurfaceParticles() const { return vertices; }

private:
    // Six times the signed volume: positive for an outward-wound surface.
    double signedVolumeTimesSix(const std::vector<Particle>& particles) const;

    std::vector<Triangle> triangles;
    double restVolume;

    // The distinct particles of the surface in ascending order, each triangle's corners as
    // slots of that list, and one gradient per slot reused by every solve.
    std::vector<int> vertices;
    std::vector<std::array<int, 3>> corners;
    std::vector<Vector3d> gradient;
};

}  // namespace Kavri
