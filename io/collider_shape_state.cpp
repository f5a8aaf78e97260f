/*
 * Saves and restores the parts of a collider's state that the plain record lacks. They are stored
 * as a flags byte followed by the parts it names: an orientation quaternion, the mesh's current
 * vertices and its rest vertices, each vertex list prefixed by its count. partsOf decides the
 * flags from the live collider, and both size and write follow it, so they agree. read checks the
 * flags against what the target's kind allows before reading any payload, and apply then restores
 * the collider, resetting whatever the flags leave out.
 */
#include "io/collider_shape_state.h"

#include <string>

#include "engine/mesh_collider.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/logger.h"

namespace Kavri {

namespace {

// These are bit flags combined in the leading byte. For example, 6 means vertices and rest
// vertices, with no orientation.
enum Part : std::uint8_t { kOrientation = 1, kVertices = 2, kRestVertices = 4 };

constexpr std::size_t kQuaternionBytes = 32;
constexpr std::size_t kVertexBytes = 24;
constexpr std::size_t kCountBytes = 4;

std::uint8_t partsOf(const Collider& collider) {
    std::uint8_t parts = 0;
    // An identity orientation is left out because apply sets the identity default when the bit is
    // clear.
    if (collider.turnsByMoves() &&
        collider.getOrientation().coeffs() != Quaterniond::Identity().coeffs()) {
        parts |= kOrientation;
    }
    // Only meshes carry vertex parts.
    if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        if (mesh->isDeformed()) {
            parts |= kVertices;
        }
        if (mesh->isDeformedSinceRest()) {
            parts |= kRestVertices;
        }
    }
    return parts;
}

void writeVertices(ByteWriter& out, const std::vector<Vector3d>& vertices) {
    out.writeU32(static_cast<std::uint32_t>(vertices.size()));
    for (const Vector3d& v : vertices) {
        out.writeVector(v);
    }
}

// The count is checked against the mesh before anything is allocated for it.
bool readVertices(ByteReader& in, std::size_t expected, std::vector<Vector3d>& vertices) {
    std::uint32_t count = 0;
    if (!in.readU32(count)) {
        return false;
    }
    if (count != expected) {
        Logger::error("Mesh vertex count mismatch in save file: '" + std::to_string(count) +
                      "' rather than '" + std::to_string(expected) + "'");
        return false;
    }
    // Dividing instead of multiplying count by 24 cannot overflow. With 100 bytes left, at most 4
    // vertices fit.
    if (in.remaining() / kVertexBytes < count) {
        return false;
    }
    vertices.resize(count);
    for (Vector3d& v : vertices) {
        // Its result can be ignored because the check above guarantees that 24 * count bytes
        // remain.
        in.readVector(v);
        if (!v.allFinite()) {
            Logger::error("Invalid number in a mesh's vertices in the save file.");
            return false;
        }
    }
    return true;
}

}  // namespace

bool ColliderShapeState::needed(const Collider& collider) {
    return partsOf(collider) != 0;
}

std::size_t ColliderShapeState::size(const Collider& collider) {
    const std::uint8_t parts = partsOf(collider);
    // One byte is for the flags. For example, a mesh of 10 vertices with both vertex parts gives 1
    // + 2 * (4 + 240) = 489.
    std::size_t size = 1;
    if (parts & kOrientation) {
        size += kQuaternionBytes;
    }
    if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        const std::size_t vertexBytes =
            kCountBytes + kVertexBytes * mesh->getLocalVertices().size();
        size += (parts & kVertices ? vertexBytes : 0) + (parts & kRestVertices ? vertexBytes : 0);
    }
    return size;
}

void ColliderShapeState::write(ByteWriter& out, const Collider& collider) {
    const std::uint8_t parts = partsOf(collider);
    out.writeU8(parts);
    if (parts & kOrientation) {
        out.writeQuaternion(collider.getOrientation());
    }
    if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        if (parts & kVertices) {
            writeVertices(out, mesh->getLocalVertices());
        }
        if (parts & kRestVertices) {
            writeVertices(out, mesh->getRestVertices());
        }
    }
}

bool ColliderShapeState::read(ByteReader& in, const Collider& target) {
    if (!in.readU8(parts)) {
        return false;
    }
    const auto* mesh = dynamic_cast<const MeshCollider*>(&target);
    // A mesh may carry only vertex parts, another turning collider only orientation, and any other
    // collider nothing. A flags byte of 0 is therefore always accepted.
    const std::uint8_t allowed =
        mesh ? (kVertices | kRestVertices) : (target.turnsByMoves() ? kOrientation : 0);
    // Rest vertices come only with the vertices they lead to.
    if ((parts & ~allowed) != 0 || ((parts & kRestVertices) && !(parts & kVertices))) {
        Logger::error("Invalid collider state in save file.");
        return false;
    }
    if (parts & kOrientation) {
        if (!in.readQuaternion(orientation)) {
            return false;
        }
        if (!orientation.coeffs().allFinite()) {
            Logger::error("Invalid number in a collider record of the save file.");
            return false;
        }
    }
    // A non-mesh target expects zero vertices, but its allowed flags already rule out any vertex
    // part.
    const std::size_t count = mesh ? mesh->getLocalVertices().size() : 0;
    if ((parts & kVertices) && !readVertices(in, count, vertices)) {
        return false;
    }
    // Vertices come before rest vertices, the order write() uses.
    return !(parts & kRestVertices) || readVertices(in, count, restVertices);
}

void ColliderShapeState::apply(Collider& target) const {
    // This is set unconditionally, so without the orientation part the default identity is
    // applied.
    target.setOrientation(orientation);
    if (auto* mesh = dynamic_cast<MeshCollider*>(&target)) {
        if (parts & kVertices) {
            mesh->restoreVertices(vertices, parts & kRestVertices ? &restVertices : nullptr);
        } else {
            // Without a vertex part the mesh is reset rather than left as it is.
            mesh->restoreMadeVertices();
        }
    }
}

}  // namespace Kavri
