#pragma once

#include <cfloat>
#include <vector>

#include "engine/lerped_vertices.h"
#include "engine/records.h"
#include "engine/vector_types.h"

namespace Kavri {

// One box of the tree. A leaf has no children and covers triangles [start, start + count).
struct BVHNode {
    Vector3d min{DBL_MAX, DBL_MAX, DBL_MAX};
    Vector3d max{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    int left = -1;
    int right = -1;
    int start = -1;
    int count = 1;

    bool isLeaf() const { return left == -1 && right == -1; }
};

// Axis-aligned box tree over a triangle list, for nearest-triangle queries. It keeps its own
// reordered copy of the triangles but not the vertices: every call gets the vertex array the
// triangles index. Results are positions in the tree's own triangle list.
class BVH {
public:
    // An empty triangle list keeps the previous tree.
    void build(const std::vector<Vector3d>& vertices, const std::vector<Triangle>& triangles);
    // Keeps the tree's shape and triangle order and fits every box around its triangles at
    // both vertex arrays (the same indexing), so that it also bounds each triangle anywhere
    // on the straight way between the two: one tree for a mesh whose vertices travel.
    void refit(const std::vector<Vector3d>& from, const std::vector<Vector3d>& to);
    // Position of a nearest triangle, or -1 for an empty tree.
    int closestTriangle(const Vector3d& point, const std::vector<Vector3d>& vertices) const;
    // The same answer as closestTriangle when that triangle's squared distance is below
    // maxDistanceSquared, otherwise -1. Boxes beyond the bound are never opened, so points far
    // from the mesh cost little. With `clearSquared`, also how far the point is known to be
    // clear of the mesh, squared: the answer's squared distance, or with none the least
    // squared distance of a box left closed or a triangle tried (at least the bound).
    // Vertices are a list or vertices worked out when read (LerpedVertices).
    template <class Vertices>
    int closestTriangleWithin(const Vector3d& point, const Vertices& vertices,
                              double maxDistanceSquared, double* clearSquared = nullptr) const;
    // Triangles of every leaf whose box reaches within radius of the point (candidates).
    void query(const Vector3d& point, double radius, std::vector<int>& out) const;

    const std::vector<BVHNode>& getNodes() const { return nodes; }
    const std::vector<Triangle>& getTriangles() const { return triangles; }
    int getRoot() const { return root; }

private:
    int buildRecursive(std::vector<Triangle>& tris, const std::vector<Vector3d>& vertices,
                       int start, int end);
    // The nearest-triangle walk from the root with the running best starting at `best`.
    template <class Vertices>
    int closestFromRoot(const Vector3d& point, const Vertices& vertices, double best,
                        double& clearSquared) const;
    void queryRecursive(int node, const Vector3d& point, double radiusSquared,
                        std::vector<int>& out) const;

    std::vector<BVHNode> nodes;
    std::vector<Triangle> triangles;
    int root = -1;
};

extern template int BVH::closestTriangleWithin(const Vector3d&, const std::vector<Vector3d>&,
                                               double, double*) const;
extern template int BVH::closestTriangleWithin(const Vector3d&, const LerpedVertices&, double,
                                               double*) const;

}  // namespace Kavri
