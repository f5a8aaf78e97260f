#pragma once

#include <cstddef>
#include <cstdint>

namespace Kavri {

class ByteReader;
class ByteWriter;
class Collider;
struct ColliderRecord;

// The part of a snapshot's collider record that depends on the collider's kind: its tag
// and the shape parameters after the common fields. Each kind's codec writes, reads and
// applies its payload in one place, so the layout cannot differ between save and load.
class ColliderCodec {
public:
    virtual ~ColliderCodec() = default;

    // The codec of a collider's dynamic type, tested in the order sphere, plane, capsule,
    // mesh; null for an empty handle or a shape outside the family.
    static const ColliderCodec* forCollider(const Collider* collider);
    // Null for a tag no kind carries.
    static const ColliderCodec* forTag(std::uint8_t tag);

    virtual std::uint8_t tag() const = 0;
    // The kind as messages name it: "sphere", "plane", "capsule", "mesh".
    virtual const char* kindName() const = 0;
    virtual bool matches(const Collider& collider) const = 0;

    // The length of the payload writeShape() writes.
    virtual std::size_t shapeBytes() const = 0;
    // `collider` must match this codec.
    virtual void writeShape(ByteWriter& out, const Collider& collider) const = 0;
    // False on a short read.
    virtual bool readShape(ByteReader& in, ColliderRecord& record) const = 0;
    // Runs after the common fields are applied; `collider` must match this codec.
    virtual void applyShape(const ColliderRecord& record, Collider& collider) const = 0;
};

}  // namespace Kavri
