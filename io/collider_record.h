#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/vector_types.h"

namespace Kavri {

class ByteReader;
class ByteWriter;
class Collider;
class ColliderCodec;

// One collider as a snapshot stores it: pose, name, kind tag and friction, then the shape
// parameters of its kind (see ColliderCodec). Read in full before anything is applied, so
// a rejected file changes no collider.
struct ColliderRecord {
    Vector3d position = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    Vector3d previousPosition = Vector3d::Zero();
    Quaterniond previousRotation = Quaterniond::Identity();
    std::string name;
    std::uint8_t tag = 0;
    double friction = 0.0;
    Vector3d first = Vector3d::Zero();   // sphere centre, plane origin, capsule start
    Vector3d second = Vector3d::Zero();  // plane normal, capsule end
    double radius = 0.0;

    // Both throw std::invalid_argument for an empty collider or one of no known kind.
    static void write(ByteWriter& out, const Collider* collider);
    // The length of the record write() makes of `collider`.
    static std::size_t size(const Collider* collider);
    // Reads the next record for `target`, the collider it will be applied to. False on a
    // short read; logged and false on an unknown tag, a number that is not finite, or a
    // target of another kind.
    bool read(ByteReader& in, const Collider* target);
    // `target` is the collider read() accepted the record for.
    void apply(Collider& target) const;

private:
    static const ColliderCodec& codecOf(const Collider* collider);
    bool allFinite() const;
};

}  // namespace Kavri
