#pragma once

#include "engine/vector_types.h"

namespace Kavri {

// The point of triangle (a, b, c) nearest to p, found by testing the vertex, edge and face
// regions in turn. Degenerate triangles are accepted.
Vector3d closestPointOnTriangle(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                                const Vector3d& c);

}  // namespace Kavri
