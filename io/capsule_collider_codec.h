#pragma once

#include "io/collider_codec.h"

namespace Kavri {

// CapsuleCollider records: tag 2, then start (vector), end (vector), radius (double): 56 bytes.
class CapsuleColliderCodec final : public ColliderCodec {
public:
    std::uint8_t tag() const override { return 2; }
    const char* kindName() const override { return "capsule"; }
    std::size_t shapeBytes() const override { return 56; }
    bool matches(const Collider& collider) const override;
    void writeShape(ByteWriter& out, const Collider& collider) const override;
    bool readShape(ByteReader& in, ColliderRecord& record) const override;
    void applyShape(const ColliderRecord& record, Collider& collider) const override;
};

}  // namespace Kavri
