#pragma once

#include <cstddef>
#include <vector>

#include "engine/lerped_vertices.h"
#include "engine/vector_types.h"

namespace Kavri {

// The way of a deformed mesh's vertices through one update: each goes in equal parts from
// where the last update left it to where it was given, in the mesh's own frame, and is
// placed in the world by the pose the mesh has reached in that part. The skin's velocity at
// a vertex is its world step over the part: a contact takes it from the triangle's corners.
// Nothing is kept per vertex: a vertex, its world place and its velocity are worked out when
// asked for, from the rest and given vertices of the travel.
class SkinTravel {
public:
    // Starts from the rest vertices, placed by the pose the travel starts from.
    void begin(const Quaterniond& rotation, const Vector3d& position);
    // Moves the vertices `fraction` of the way from rest to given (exactly the given ones on
    // the last part) and places them by the pose reached; the part lasts `partLength`.
    void reach(double fraction, bool last, const Quaterniond& rotation, const Vector3d& position,
               double partLength);

    // Where the vertices are now in the mesh's own frame, between `rest` and `given`.
    LerpedVertices vertices(const std::vector<Vector3d>& rest,
                            const std::vector<Vector3d>& given) const {
        return now.vertices(rest, given);
    }
    Vector3d getWorldVertex(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                            std::size_t i) const;
    // The skin's velocity at (a, b, c)'s point of barycentric weights `weights`.
    Vector3d velocityAt(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                        int a, int b, int c, const Vector3d& weights) const;

private:
    // Where the vertices are at the end of a part (or at the start, before the first).
    struct Placement {
        Quaterniond rotation = Quaterniond::Identity();
        Vector3d position = Vector3d::Zero();
        double fraction = 0.0;
        LerpedVertices::Where where = LerpedVertices::Where::kStart;

        LerpedVertices vertices(const std::vector<Vector3d>& rest,
                                const std::vector<Vector3d>& given) const {
            return {&rest, &given, fraction, where};
        }
    };

    // Vertex i's velocity over the current part.
    Vector3d velocityOf(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                        int i) const;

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
