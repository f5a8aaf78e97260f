/*
 * Handles the payload of a capsule collider. writeShape emits start, end and radius, readShape
 * fills the record's first, second and radius in that same order, and applyShape copies them onto
 * a capsule. The static casts depend on the caller having picked this codec through matches(),
 * which tests the dynamic type.
 */
#include "io/capsule_collider_codec.h"

#include "engine/capsule_collider.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/collider_record.h"

namespace Kavri {

bool CapsuleColliderCodec::matches(const Collider& collider) const {
    return dynamic_cast<const CapsuleCollider*>(&collider) != nullptr;
}

void CapsuleColliderCodec::writeShape(ByteWriter& out, const Collider& collider) const {
    const auto& capsule = static_cast<const CapsuleCollider&>(collider);
    out.writeVector(capsule.getStart());
    out.writeVector(capsule.getEnd());
    out.writeDouble(capsule.getRadius());
}

bool CapsuleColliderCodec::readShape(ByteReader& in, ColliderRecord& record) const {
    // The && chain stops at the first short read and leaves the later record fields as they were.
    return in.readVector(record.first) && in.readVector(record.second) &&
           in.readDouble(record.radius);
}

void CapsuleColliderCodec::applyShape(const ColliderRecord& record, Collider& collider) const {
    auto& capsule = static_cast<CapsuleCollider&>(collider);
    capsule.setStart(record.first);
    capsule.setEnd(record.second);
    capsule.setRadius(record.radius);
}

}  // namespace Kavri
