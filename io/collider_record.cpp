/*
 * Writes and reads one collider's snapshot record: the common pose, name, tag and friction, then a
 * kind-specific payload. That payload is handled by the codec chosen by dynamic type when saving
 * and by tag when loading. read only fills and checks the record, against the file (a known tag,
 * finite numbers) and against the target's kind. apply follows a successful read and pushes the
 * values onto the collider. size predicts the exact length write produces, so the two must change
 * together.
 */
#include "io/collider_record.h"

#include <cmath>
#include <stdexcept>

#include "engine/collider.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/collider_codec.h"
#include "io/logger.h"

namespace Kavri {

namespace {

// Pose and previous pose (two vectors, two quaternions), name length, tag and friction.
constexpr std::size_t kCommonBytes = 24 + 32 + 24 + 32 + 4 + 1 + 8;

}  // namespace

const ColliderCodec& ColliderRecord::codecOf(const Collider* collider) {
    if (!collider) {
        throw std::invalid_argument("Cannot save an empty collider.");
    }
    const ColliderCodec* codec = ColliderCodec::forCollider(collider);
    if (!codec) {
        throw std::invalid_argument("Cannot save a collider of unknown kind.");
    }
    return *codec;
}

void ColliderRecord::write(ByteWriter& out, const Collider* collider) {
    const ColliderCodec& codec = codecOf(collider);
    out.writeVector(collider->getPosition());
    out.writeQuaternion(collider->getRotation());
    out.writeVector(collider->getPreviousPosition());
    out.writeQuaternion(collider->getPreviousRotation());
    // The length prefix comes first, so read can check the name against what remains before
    // copying it.
    out.writeU32(static_cast<std::uint32_t>(collider->getName().size()));
    out.writeString(collider->getName());
    out.writeU8(codec.tag());
    out.writeDouble(collider->getFriction());
    codec.writeShape(out, *collider);
}

std::size_t ColliderRecord::size(const Collider* collider) {
    const ColliderCodec& codec = codecOf(collider);
    // For example, a capsule named "rope" takes 125 + 4 + 56 = 185 bytes.
    return kCommonBytes + collider->getName().size() + codec.shapeBytes();
}

bool ColliderRecord::read(ByteReader& in, const Collider* target) {
    std::uint32_t nameLength = 0;
    // This order must match write(). A short read at any step returns false with some fields
    // already overwritten.
    if (!in.readVector(position) || !in.readQuaternion(rotation) ||
        !in.readVector(previousPosition) || !in.readQuaternion(previousRotation) ||
        !in.readU32(nameLength) || !in.readString(name, nameLength) || !in.readU8(tag) ||
        !in.readDouble(friction)) {
        return false;
    }
    const ColliderCodec* codec = ColliderCodec::forTag(tag);
    if (!codec) {
        Logger::error("Unknown collider type in save file: " + std::to_string(tag));
        return false;
    }
    if (!codec->readShape(in, *this)) {
        return false;
    }
    // The check runs after readShape so that the shape fields are included.
    if (!allFinite()) {
        Logger::error("Invalid number in a collider record of the save file.");
        return false;
    }
    // A null target yields a null codec, so it fails here just like a target of another kind.
    if (ColliderCodec::forCollider(target) != codec) {
        Logger::error(std::string("Missing collider slot for ") + codec->kindName() + ".");
        return false;
    }
    return true;
}

void ColliderRecord::apply(Collider& target) const {
    target.setPose(position, rotation, previousPosition, previousRotation);
    target.setName(name);
    target.setFriction(friction);
    // forTag is not null here only because read() accepted this tag.
    ColliderCodec::forTag(tag)->applyShape(*this, target);
}

bool ColliderRecord::allFinite() const {
    return position.allFinite() && rotation.coeffs().allFinite() && previousPosition.allFinite() &&
           previousRotation.coeffs().allFinite() && std::isfinite(friction) && first.allFinite() &&
           second.allFinite() && std::isfinite(radius);
}

}  // namespace Kavri
