#include "io/mesh_collider_codec.h"

#include "engine/mesh_collider.h"
#include "io/collider_record.h"

namespace Kavri {

bool MeshColliderCodec::matches(const Collider& collider) const {
    return dynamic_cast<const MeshCollider*>(&collider) != nullptr;
}

void MeshColliderCodec::writeShape(ByteWriter& /*out*/, const Collider& /*collider*/) const {}

bool MeshColliderCodec::readShape(ByteReader& /*in*/, ColliderRecord& /*record*/) const {
    return true;
}

void MeshColliderCodec::applyShape(const ColliderRecord& record, Collider& collider) const {
    // Recomputes the world-space mesh; the previous pose becomes the current one.
    collider.transform(record.position, record.rotation);
}

}  // namespace Kavri
