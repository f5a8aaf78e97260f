#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Where an animated mesh collider's vertices come from at any time (an archive read from a
// file, say): the mesh's own-frame vertices at a time, as many as the mesh has.
class VertexSource {
public:
    virtual ~VertexSource() = default;
    virtual std::size_t vertexCount() const = 0;
    // Fills `out` with vertexCount() vertices.
    virtual void verticesAt(double time, std::vector<Vector3d>& out) const = 0;
    // Where the vertices come from, for messages.
    virtual std::string describe() const { return "a vertex source"; }
};

}  // namespace Kavri
