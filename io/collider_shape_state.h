#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

class ByteReader;
class ByteWriter;
class Collider;

// What a snapshot keeps of a collider beyond its record once the collider has moved in a way
// the record can't hold: the whole rotation of a turned plane or capsule, and the vertices of
// a deformed mesh (with where the last update left them, when a deform waits for the next).
// Only snapshots that need it carry it, so that other runs keep writing the older layout.
struct ColliderShapeState {
    std::uint8_t parts = 0;
    Quaterniond orientation = Quaterniond::Identity();
    std::vector<Vector3d> vertices;
    std::vector<Vector3d> restVertices;

    // Whether `collider` has anything to keep here.
    static bool needed(const Collider& collider);
    static std::size_t size(const Collider& collider);
    static void write(ByteWriter& out, const Collider& collider);
    // Reads the state for `target`. Logged and false on a vertex count other than the mesh's,
    // a part the target's kind can't have, or a number that is not finite; false on a short
    // read. Nothing is allocated beyond what the file holds.
    bool read(ByteReader& in, const Collider& target);
    // Also for a snapshot without this part: the collider goes back to having none (no turn,
    // the vertices it was made with).
    void apply(Collider& target) const;
};

}  // namespace Kavri
