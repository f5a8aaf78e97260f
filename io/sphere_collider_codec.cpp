/*
 * Encodes SphereCollider shapes for snapshots. writeShape writes the centre then the radius,
 * readShape reads them back in the same order into a ColliderRecord, and applyShape sets them on a
 * sphere.
 */
#include "io/sphere_collider_codec.h"

#include "engine/sphere_collider.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/collider_record.h"

namespace Kavri {

bool SphereColliderCodec::matches(const Collider& collider) const {
    return dynamic_cast<const SphereCollider*>(&collider) != nullptr;
}

void SphereColliderCodec::writeShape(ByteWriter& out, const Collider& collider) const {
    // Valid only for a collider that matches() accepted.
    const auto& sphere = static_cast<const SphereCollider&>(collider);
    out.writeVector(sphere.getCenter());
    out.writeDouble(sphere.getRadius());
}

bool SphereColliderCodec::readShape(ByteReader& in, ColliderRecord& record) const {
    // False when the input runs out before the centre or the radius.
    return in.readVector(record.first) && in.readDouble(record.radius);
}

void SphereColliderCodec::applyShape(const ColliderRecord& record, Collider& collider) const {
    auto& sphere = static_cast<SphereCollider&>(collider);
    sphere.setCenter(record.first);
    sphere.setRadius(record.radius);
}

}  // namespace Kavri
