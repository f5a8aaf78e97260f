#pragma once

#include <memory>

#include "engine/collider.h"
#include "engine/constraint.h"

namespace Kavri {

// Ties a particle to a point that moves with a collider: a vertex of a mesh collider, or a
// fixed point in the collider's own frame. Lives in the solver's attachment list, which zeroes
// its multiplier at the start of every substep like any other constraint's.
class AttachmentConstraint : public Constraint {
public:
    // Vertex form.
    AttachmentConstraint(int particleId, std::shared_ptr<Collider> collider, int targetVertexId,
                         double compliance, double restLength);
    // Anchor form.
    AttachmentConstraint(int particleId, std::shared_ptr<Collider> collider,
                         const Vector3d& localAnchor, double compliance, double restLength);

    void solve(std::vector<Particle>& particles, double dt) override;
    std::vector<int> getParticleIds() const override { return {particleId}; }

    Vector3d computeWorldAnchor() const;
    int getParticleId() const { return particleId; }

private:
    int particleId;
    std::shared_ptr<Collider> collider;
    int targetVertexId;
    Vector3d localAnchor;
    double restLength;
};

}  // namespace Kavri
