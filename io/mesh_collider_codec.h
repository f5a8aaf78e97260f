#pragma once

#include "io/collider_codec.h"

namespace Kavri {

// MeshCollider records: tag 3, then nothing more: the geometry belongs to the scene, only the pose
// is stored.
class MeshColliderCodec final : public ColliderCodec {
public:
    std::uint8_t tag() const override { return 3; }
    const char* kindName() const override { return "mesh"; }
    std::size_t shapeBytes() const override { return 0; }
    bool matches(const Collider& collider) const override;
    void writeShape(ByteWriter& out, const Collider& collider) const override;
    bool readShape(ByteReader& in, ColliderRecord& record) const override;
    void applyShape(const ColliderRecord& record, Collider& collider) const override;
};

}  // namespace Kavri
