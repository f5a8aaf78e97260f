/*
 * Builds attachment constraints in vertex or anchor form and solves one by projecting its particle
 * toward the world anchor, using the constraint's compliance, rest length and accumulated
 * multiplier.
 */
#include "engine/attachment_constraint.h"

#include <stdexcept>

#include "engine/mesh_collider.h"
#include "engine/point_projection.h"

namespace Kavri {

// Vertex form keeps a zero local anchor, so when the vertex cannot be resolved the anchor falls
// back to the collider's own position.
AttachmentConstraint::AttachmentConstraint(int particleId, std::shared_ptr<Collider> collider,
                                           int targetVertexId, double compliance, double restLength)
    : Constraint(compliance),
      particleId(particleId),
      collider(std::move(collider)),
      targetVertexId(targetVertexId),
      localAnchor(Vector3d::Zero()),
      restLength(restLength) {}

AttachmentConstraint::AttachmentConstraint(int particleId, std::shared_ptr<Collider> collider,
                                           const Vector3d& localAnchor, double compliance,
                                           double restLength)
    : Constraint(compliance),
      particleId(particleId),
      collider(std::move(collider)),
      targetVertexId(-1),
      localAnchor(localAnchor),
      restLength(restLength) {}

Vector3d AttachmentConstraint::computeWorldAnchor() const {
    // The solver refuses attachments without a collider; one built stand-alone has no anchor.
    if (!collider) {
        throw std::invalid_argument("AttachmentConstraint: no collider to anchor to");
    }
    if (targetVertexId >= 0) {
        // The vertex is used only on a MeshCollider with the index inside its world vertices; any
        // other case uses the local anchor.
        if (const auto* mesh = dynamic_cast<const MeshCollider*>(collider.get())) {
            if (static_cast<std::size_t>(targetVertexId) < mesh->getWorldVertices().size()) {
                return mesh->getWorldVertexNow(static_cast<std::size_t>(targetVertexId));
            }
        }
    }
    // Example: anchor (1,0,0), a 90-degree turn about z and position (0,0,2) give (0,1,2).
    return collider->getPosition() + collider->getOrientation() * localAnchor;
}

void AttachmentConstraint::solve(std::vector<Particle>& particles, double dt) {
    projectTowardPoint(particles[particleId], computeWorldAnchor(), restLength, compliance, dt,
                       lambda);
}

}  // namespace Kavri
