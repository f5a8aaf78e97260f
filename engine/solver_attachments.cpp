/*
 * Records attachments that tie a particle to a collider, either through one of the collider's
 * vertices or through a local anchor. Each add checks the collider, then the particle index, then
 * that every value is finite, before it appends anything, so a failed check leaves the list
 * unchanged. addAttach and removeAttach forward to addAttachmentLocal and removeAttachment.
 */
#include <algorithm>
#include <stdexcept>

#include "engine/finite.h"
#include "engine/solver.h"

namespace Kavri {

namespace {

void requireCollider(const std::shared_ptr<Collider>& collider) {
    if (!collider) {
        throw std::invalid_argument("Solver: an attachment needs a collider");
    }
}

void requireAttachmentValues(double compliance, double restLength) {
    requireFinite(compliance, "Solver: attachment", "compliance");
    requireFinite(restLength, "Solver: attachment", "rest_length");
}

}  // namespace

void Solver::addAttachment(int particleId, std::shared_ptr<Collider> collider, int targetVertexId,
                           double compliance, double restLength) {
    // The collider is checked first, so a null collider with an out-of-range index throws
    // std::invalid_argument rather than std::out_of_range.
    requireCollider(collider);
    requireParticle(particleId);
    requireAttachmentValues(compliance, restLength);
    attachments.push_back(std::make_unique<AttachmentConstraint>(
        particleId, std::move(collider), targetVertexId, compliance, restLength));
}

void Solver::addAttachmentLocal(int particleId, std::shared_ptr<Collider> collider,
                                const Vector3d& localAnchor, double compliance, double restLength) {
    requireCollider(collider);
    requireParticle(particleId);
    requireFinite(localAnchor, "Solver::addAttachmentLocal", "local_anchor");
    requireAttachmentValues(compliance, restLength);
    attachments.push_back(std::make_unique<AttachmentConstraint>(
        particleId, std::move(collider), localAnchor, compliance, restLength));
}

void Solver::addAttach(int particleId, std::shared_ptr<Collider> collider,
                       const Vector3d& localAnchor, double compliance, double restLength) {
    addAttachmentLocal(particleId, std::move(collider), localAnchor, compliance, restLength);
}

void Solver::removeAttachment(int particleId) {
    // Removes every attachment on the particle, so several on one particle all go at once; a
    // particle with none is a no-op.
    std::erase_if(attachments, [&](const auto& attachment) {
        return attachment->getParticleId() == particleId;
    });
}

void Solver::removeAttach(int particleId) {
    removeAttachment(particleId);
}

}  // namespace Kavri
