#include "engine/bvh.h"

#include <algorithm>
#include <cmath>

#include "engine/closest_point.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

double boxDistanceSquared(const BVHNode& node, const Vector3d& p) {
    double d2 = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < node.min[axis]) {
            const double d = node.min[axis] - p[axis];
            d2 += d * d;
        } else if (p[axis] > node.max[axis]) {
            const double d = p[axis] - node.max[axis];
            d2 += d * d;
        }
    }
    return d2;
}

Vector3d centroid(const Triangle& t, const std::vector<Vector3d>& vertices) {
    return (vertices[t.a] + vertices[t.b] + vertices[t.c]) / 3.0;
}

// The same value as centroid(t, vertices)[axis], without the other two axes.
double centroidOnAxis(const Triangle& t, const std::vector<Vector3d>& vertices, int axis) {
    return (vertices[t.a][axis] + vertices[t.b][axis] + vertices[t.c][axis]) / 3.0;
}

}  // namespace

void BVH::build(const std::vector<Vector3d>& vertices, const std::vector<Triangle>& input) {
    if (input.empty()) {
        return;
    }
    triangles = input;
    nodes.clear();
    // A tree of n triangles has at most 2n - 1 nodes: the recursion never reallocates.
    nodes.reserve(2 * triangles.size());
    root = buildRecursive(triangles, vertices, 0, static_cast<int>(triangles.size()));
}

int BVH::buildRecursive(std::vector<Triangle>& tris, const std::vector<Vector3d>& vertices,
                        int start, int end) {
    // Addressed by index: the node array grows below this call.
    const int index = static_cast<int>(nodes.size());
    nodes.emplace_back();

    if (end - start <= 4) {
        BVHNode& leaf = nodes[index];
        leaf.start = start;
        leaf.count = end - start;
        for (int i = start; i < end; ++i) {
            for (int v : {tris[i].a, tris[i].b, tris[i].c}) {
                leaf.min = leaf.min.cwiseMin(vertices[v]);
                leaf.max = leaf.max.cwiseMax(vertices[v]);
            }
        }
        return index;
    }

    Vector3d cmin = Vector3d::Constant(DBL_MAX);
    Vector3d cmax = Vector3d::Constant(-DBL_MAX);
    for (int i = start; i < end; ++i) {
        const Vector3d c = centroid(tris[i], vertices);
        cmin = cmin.cwiseMin(c);
        cmax = cmax.cwiseMax(c);
    }
    const Vector3d extent = cmax - cmin;
    // x wins every tie for the largest extent, and so does a y-z tie.
    int axis = 0;
    if (extent.y() > extent.x() && extent.y() > extent.z()) {
        axis = 1;
    } else if (extent.z() > extent.x() && extent.z() > extent.y()) {
        axis = 2;
    }

    const int mid = start + (end - start) / 2;
    std::nth_element(tris.begin() + start, tris.begin() + mid, tris.begin() + end,
                     [&](const Triangle& lhs, const Triangle& rhs) {
                         return centroidOnAxis(lhs, vertices, axis) <
                                centroidOnAxis(rhs, vertices, axis);
                     });

    const int left = buildRecursive(tris, vertices, start, mid);
    const int right = buildRecursive(tris, vertices, mid, end);
    BVHNode& node = nodes[index];
    node.left = left;
    node.right = right;
    node.min = nodes[left].min.cwiseMin(nodes[right].min);
    node.max = nodes[left].max.cwiseMax(nodes[right].max);
    return index;
}

template <class Vertices>
int BVH::closestFromRoot(const Vector3d& point, const Vertices& vertices, double best,
                         double& clearSquared) const {
    // Depth first, the nearer child first (the left one on a tie), the farther one left on
    // the stack with its box distance: popped once the nearer subtree is done, it is skipped
    // when that distance exceeds the best found by then. A box at exactly the best is still
    // opened, and only a strictly nearer triangle replaces the best, so among triangles at
    // equal distance the first met wins. Each box distance is worked out once. What is
    // left closed or tried in vain bounds the distance to everything but the answer.
    struct Pending {
        int node;
        double distance;
    };
    // A median split halves the triangles at every level: a tree over an int count of them
    // is at most 32 levels deep, and each level leaves one child on the stack.
    constexpr int kStackSize = 64;
    Pending stack[kStackSize];
    int size = 0;
    stack[size++] = {root, boxDistanceSquared(nodes[root], point)};
    int result = -1;
    double leftOut = DBL_MAX;
    while (size > 0) {
        const Pending pending = stack[--size];
        if (pending.distance > best) {
            leftOut = std::min(leftOut, pending.distance);
            continue;
        }
        const BVHNode& node = nodes[pending.node];
        if (node.isLeaf()) {
            for (int i = node.start; i < node.start + node.count; ++i) {
                const Triangle& t = triangles[i];
                const Vector3d q =
                    closestPointOnTriangle(point, vertices[t.a], vertices[t.b], vertices[t.c]);
                const double d2 = (point - q).squaredNorm();
                if (d2 < best) {
                    best = d2;
                    result = i;
                } else if (!(d2 >= leftOut)) {
                    // A NaN too (a degenerate triangle): it stays, and nothing is known.
                    leftOut = d2;
                }
            }
            continue;
        }
        const double dLeft = boxDistanceSquared(nodes[node.left], point);
        const double dRight = boxDistanceSquared(nodes[node.right], point);
        if (dLeft > dRight) {
            stack[size++] = {node.left, dLeft};
            stack[size++] = {node.right, dRight};
        } else {
            stack[size++] = {node.right, dRight};
            stack[size++] = {node.left, dLeft};
        }
    }
    clearSquared = result == -1 || std::isnan(leftOut) ? leftOut : best;
    return result;
}

int BVH::closestTriangle(const Vector3d& point, const std::vector<Vector3d>& vertices) const {
    if (root == -1 || nodes.empty()) {
        return -1;
    }
    double clearSquared = 0.0;
    return closestFromRoot(point, vertices, DBL_MAX, clearSquared);
}

template <class Vertices>
int BVH::closestTriangleWithin(const Vector3d& point, const Vertices& vertices,
                               double maxDistanceSquared, double* clearSquared) const {
    // The visiting order depends on box distances only, and every box holding a nearest
    // triangle lies within the running best, so starting from a lower best prunes only
    // subtrees that could not have given the answer.
    double clear = DBL_MAX;  // no triangle at all: clear everywhere
    const int found = root == -1 || nodes.empty()
                          ? -1
                          : closestFromRoot(point, vertices, maxDistanceSquared, clear);
    if (clearSquared) {
        *clearSquared = clear;
    }
    return found;
}

template int BVH::closestTriangleWithin(const Vector3d&, const std::vector<Vector3d>&, double,
                                        double*) const;
template int BVH::closestTriangleWithin(const Vector3d&, const LerpedVertices&, double,
                                        double*) const;

void BVH::query(const Vector3d& point, double radius, std::vector<int>& out) const {
    out.clear();
    if (root == -1 || nodes.empty()) {
        return;
    }
    queryRecursive(root, point, radius * radius, out);
}

void BVH::queryRecursive(int nodeIndex, const Vector3d& point, double radiusSquared,
                         std::vector<int>& out) const {
    const BVHNode& node = nodes[nodeIndex];
    if (radiusSquared < boxDistanceSquared(node, point)) {
        return;
    }
    if (node.isLeaf()) {
        for (int i = node.start; i < node.start + node.count; ++i) {
            out.push_back(i);
        }
        return;
    }
    const bool leftFirst =
        boxDistanceSquared(nodes[node.left], point) < boxDistanceSquared(nodes[node.right], point);
    queryRecursive(leftFirst ? node.left : node.right, point, radiusSquared, out);
    queryRecursive(leftFirst ? node.right : node.left, point, radiusSquared, out);
}

void BVH::refit(const std::vector<Vector3d>& from, const std::vector<Vector3d>& to) {
    // The leaves first, each on its own and so in parallel; then the inner boxes, each the
    // union of its children's: children come after their parent, so walking back fits every
    // child before its parent.
    const int count = static_cast<int>(nodes.size());
    parallelFor(count, [&](int begin, int end) {
        for (int n = begin; n < end; ++n) {
            BVHNode& node = nodes[n];
            if (!node.isLeaf()) {
                continue;
            }
            node.min = Vector3d::Constant(DBL_MAX);
            node.max = Vector3d::Constant(-DBL_MAX);
            for (int i = node.start; i < node.start + node.count; ++i) {
                for (int v : {triangles[i].a, triangles[i].b, triangles[i].c}) {
                    node.min = node.min.cwiseMin(from[v]).cwiseMin(to[v]);
                    node.max = node.max.cwiseMax(from[v]).cwiseMax(to[v]);
                }
            }
        }
    });
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        if (!node->isLeaf()) {
            const BVHNode& left = nodes[node->left];
            const BVHNode& right = nodes[node->right];
            node->min = left.min.cwiseMin(right.min);
            node->max = left.max.cwiseMax(right.max);
        }
    }
}

}  // namespace Kavri
