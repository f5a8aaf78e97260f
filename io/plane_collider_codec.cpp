/*
 * Stores a plane collider as two vectors, origin then normal, and puts them back onto an existing
 * plane, normalising the stored normal when it is applied.
 */
#include "io/plane_collider_codec.h"

#include "engine/plane_collider.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/collider_record.h"

namespace Kavri {

bool PlaneColliderCodec::matches(const Collider& collider) const {
    return dynamic_cast<const PlaneCollider*>(&collider) != nullptr;
}

void PlaneColliderCodec::writeShape(ByteWriter& out, const Collider& collider) const {
    // The collider must be a PlaneCollider, as matches() checks; this cast does not verify it.
    const auto& plane = static_cast<const PlaneCollider&>(collider);
    out.writeVector(plane.getOrigin());
    out.writeVector(plane.getNormal());
}

bool PlaneColliderCodec::readShape(ByteReader& in, ColliderRecord& record) const {
    // Returns false when either vector can't be read; the second read is skipped once the first
    // fails.
    return in.readVector(record.first) && in.readVector(record.second);
}

void PlaneColliderCodec::applyShape(const ColliderRecord& record, Collider& collider) const {
    auto& plane = static_cast<PlaneCollider&>(collider);
    plane.setOrigin(record.first);
    // A zero normal stays as stored rather than turning into NaN.
    const Vector3d& n = record.second;
    plane.setNormal(n.squaredNorm() > 0.0 ? Vector3d(n / n.norm()) : n);
}

}  // namespace Kavri
