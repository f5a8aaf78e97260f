#pragma once

#include <cstddef>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// The way of a deformed mesh's vertices through one update: each goes in equal parts from
// where the last update left it to where it was given, in the mesh's own frame, and is
// placed in the world by the pose the mesh has reached in that part. The skin's velocity at
// a vertex is its world step over the part: a contact takes it from the triangle's corners.
// Only the own-frame vertices are kept for every vertex (the search needs them); a world
// vertex and a velocity are worked out when asked for, with the same arithmetic as for all.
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
    Vector3d getWorldVertex(std::size_t i) const;
    // The skin's velocity at (a, b, c)'s point of barycentric weights `weights`; `rest` and
    // `given` are the vertices the last reach was given.
    Vector3d velocityAt(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                        int a, int b, int c, const Vector3d& weights) const;

private:
    // Where the vertices are at the end of a part (or at the start, before the first).
    struct Placement {
        Quaterniond rotation = Quaterniond::Identity();
        Vector3d position = Vector3d::Zero();
        double fraction = 0.0;
        bool last = false;
        bool atStart = true;  // on the rest vertices, before any part
    };

    // Vertex i's velocity over the current part.
    Vector3d velocityOf(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                        int i) const;

    std::vector<Vector3d> vertices;
    Placement now;
    Placement before;    // the part before, or the start
    bool moved = false;  // a part was reached since the start: velocities are not zero
    double partLength = 0.0;
};

// The barycentric weights of p, a point of triangle (a, b, c); a degenerate triangle gives
// all the weight to its nearest corner.
Vector3d barycentricWeights(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                            const Vector3d& c);

}  // namespace Kavri
