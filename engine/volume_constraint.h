#pragma once

#include "engine/constraint.h"
#include "engine/records.h"

namespace Kavri {

// Keeps the volume enclosed by a closed triangle surface at its initial value. Reports no
// particles to the graph, so the solver runs it on the calling thread after its batch.
class VolumeConstraint : public Constraint {
public:
    VolumeConstraint(const std::vector<Triangle>& triangles, const std::vector<Particle>& particles,
                     double compliance);

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {}; }

    double computeVolume(const std::vector<Particle>& particles) const;
    double getRestVolume() const { return restVolume; }

private:
    std::vector<Triangle> triangles;
    double restVolume;
};

}  // namespace Kavri
