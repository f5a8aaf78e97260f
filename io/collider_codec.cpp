/*
 * Keeps one static instance of each of the four collider codecs and finds them by a collider's
 * dynamic type when saving, or by a stored tag byte when loading. The instances are function-local
 * statics, built on first use, and their addresses stay fixed, so callers can compare codec
 * pointers.
 */
#include "io/collider_codec.h"

#include <array>

#include "io/capsule_collider_codec.h"
#include "io/mesh_collider_codec.h"
#include "io/plane_collider_codec.h"
#include "io/sphere_collider_codec.h"

namespace Kavri {

namespace {

// In the order in which dynamic types are tested.
const std::array<const ColliderCodec*, 4>& codecs() {
    static const SphereColliderCodec sphere;
    static const PlaneColliderCodec plane;
    static const CapsuleColliderCodec capsule;
    static const MeshColliderCodec mesh;
    static const std::array<const ColliderCodec*, 4> all{&sphere, &plane, &capsule, &mesh};
    return all;
}

}  // namespace

const ColliderCodec* ColliderCodec::forCollider(const Collider* collider) {
    if (!collider) {
        return nullptr;
    }
    // The first match wins, so the array order decides which codec a collider gets.
    for (const ColliderCodec* codec : codecs()) {
        if (codec->matches(*collider)) {
            return codec;
        }
    }
    return nullptr;
}

const ColliderCodec* ColliderCodec::forTag(std::uint8_t tag) {
    for (const ColliderCodec* codec : codecs()) {
        if (codec->tag() == tag) {
            return codec;
        }
    }
    return nullptr;
}

}  // namespace Kavri
