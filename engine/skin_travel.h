#pragma once

#include <cstddef>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// The way of a deformed mesh's vertices through one update: each goes in equal parts from
// where the last update left it to where it was given, in the mesh's own frame, and is
// placed in the world by the pose the mesh has reached in that part. The skin's velocity at
// a vertex is its world step over the part: a contact takes it from the triangle's corners.
class SkinTravel {
public:
    // Starts from the rest vertices, placed by the pose the travel starts from.
    void begin(const std::vector<Vector3d>& rest, const Quaterniond& rotation,
               const Vector3d& position);
    // Moves the vertices `fraction` of the way from rest to given (exactly the given ones on
    // the last part) and places them by the pose reached; the part lasts `partLength`.
    void reach(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
               double fraction, bool last, const Quaterniond& rotation, const Vector3d& position,
               double partLength);

    // In the mesh's own frame.
    const std::vector<Vector3d>& getVertices() const { return vertices; }
    const Vector3d& getWorldVertex(std::size_t i) const { return worldVertices[i]; }
    // The skin's velocity at (a, b, c)'s point of barycentric weights `weights`.
    Vector3d velocityAt(int a, int b, int c, const Vector3d& weights) const;

private:
    std::vector<Vector3d> vertices;
    std::vector<Vector3d> worldVertices;
    std::vector<Vector3d> velocities;
};

// The barycentric weights of p, a point of triangle (a, b, c); a degenerate triangle gives
// all the weight to its nearest corner.
Vector3d barycentricWeights(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                            const Vector3d& c);

}  // namespace Kavri
