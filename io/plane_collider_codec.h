/*
 * Declares the codec that turns a PlaneCollider into a tagged binary record and back.
 */
#pragma once

#include "io/collider_codec.h"

namespace Kavri {

// PlaneCollider records: tag 1, then origin (vector), normal (vector): 48 bytes.
class PlaneColliderCodec final : public ColliderCodec {
public:
    std::uint8_t tag() const override { return 1; }
    const char* kindName() const override { return "plane"; }
    // 48 is two vectors of three doubles each, 2 x 3 x 8 bytes; it must change along with
    // writeShape.
    std::size_t shapeBytes() const override { return 48; }
    bool matches(const Collider& collider) const override;
    void writeShape(ByteWriter& out, const Collider& collider) const override;
    bool readShape(ByteReader& in, ColliderRecord& record) const override;
    void applyShape(const ColliderRecord& record, Collider& collider) const override;
};

}  // namespace Kavri
