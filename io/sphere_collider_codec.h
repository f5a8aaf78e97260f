/*
 * Describes SphereCollider records for the snapshot codecs.
 */
#pragma once

#include "io/collider_codec.h"

namespace Kavri {

// SphereCollider records: tag 0, then centre (vector), radius (double): 32 bytes.
class SphereColliderCodec final : public ColliderCodec {
public:
    std::uint8_t tag() const override { return 0; }
    const char* kindName() const override { return "sphere"; }
    // Three 8-byte doubles for the centre plus the 8-byte radius; it must match what writeShape
    // writes.
    std::size_t shapeBytes() const override { return 32; }
    bool matches(const Collider& collider) const override;
    void writeShape(ByteWriter& out, const Collider& collider) const override;
    bool readShape(ByteReader& in, ColliderRecord& record) const override;
    void applyShape(const ColliderRecord& record, Collider& collider) const override;
};

}  // namespace Kavri
