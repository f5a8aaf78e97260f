#include "engine/mesh_distance.h"

#include <cmath>
#include <limits>

#include "engine/closest_point.h"
#include "engine/skin_travel.h"

namespace Kavri {

namespace {

// A nearest point whose barycentric weight of a corner is below this lies on the opposite
// edge (two such weights: on the remaining corner). A point just inside a face counted on
// its edge gets the same sign, since its offset is along the face's normal.
constexpr double kOnFeature = 1e-9;

Vector3d faceNormal(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
    return (b - a).cross(c - a);
}

Vector3d unitOrZero(const Vector3d& v) {
    const double length = v.norm();
    return length > 0.0 ? Vector3d(v / length) : Vector3d::Zero();
}

double angleBetween(const Vector3d& u, const Vector3d& v) {
    return std::atan2(u.cross(v).norm(), u.dot(v));
}

}  // namespace

MeshDistance::MeshDistance(const MeshCollider& mesh)
    : tree(mesh.getBVH()), vertices(mesh.getWorldVertices()) {}

double MeshDistance::signedDistance(const Vector3d& point, std::vector<int>& scratch) const {
    const int t = tree.closestTriangle(point, vertices);
    if (t < 0) {
        return std::numeric_limits<double>::infinity();
    }
    const Triangle& triangle = tree.getTriangles()[t];
    const Vector3d closest = closestPointOnTriangle(point, vertices[triangle.a],
                                                    vertices[triangle.b], vertices[triangle.c]);
    const Vector3d offset = point - closest;
    const double distance = offset.norm();
    if (distance == 0.0) {
        return 0.0;
    }
    return offset.dot(pseudoNormal(t, closest, scratch)) < 0.0 ? -distance : distance;
}

Vector3d MeshDistance::pseudoNormal(int t, const Vector3d& closest,
                                    std::vector<int>& scratch) const {
    const Triangle& triangle = tree.getTriangles()[t];
    const Vector3d corners[3] = {vertices[triangle.a], vertices[triangle.b], vertices[triangle.c]};
    if (faceNormal(corners[0], corners[1], corners[2]).isZero(0.0)) {
        return Vector3d::Zero();
    }
    const Vector3d weights = barycentricWeights(closest, corners[0], corners[1], corners[2]);
    int on[3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        if (weights[k] >= kOnFeature) {
            on[count++] = k;
        }
    }
    if (count == 3) {
        return faceNormal(corners[0], corners[1], corners[2]);
    }
    if (count == 2) {
        return edgeNormal(corners[on[0]], corners[on[1]], scratch);
    }
    // One weight left (or rounding left none): the corner with the largest weight.
    Eigen::Index corner = 0;
    weights.maxCoeff(&corner);
    return vertexNormal(corners[corner], scratch);
}

// Neighbours are found by position, not by vertex number, so that a seam whose vertices
// are split still joins its two sides. Every triangle having a corner at `p` has a box
// holding `p` exactly (boxes are grown from the corners themselves): a search of radius 0
// finds them all.
Vector3d MeshDistance::edgeNormal(const Vector3d& p, const Vector3d& q,
                                  std::vector<int>& scratch) const {
    tree.query(p, 0.0, scratch);
    Vector3d sum = Vector3d::Zero();
    for (int t : scratch) {
        const Triangle& triangle = tree.getTriangles()[t];
        const Vector3d& a = vertices[triangle.a];
        const Vector3d& b = vertices[triangle.b];
        const Vector3d& c = vertices[triangle.c];
        const bool hasP = a == p || b == p || c == p;
        const bool hasQ = a == q || b == q || c == q;
        if (hasP && hasQ) {
            sum += unitOrZero(faceNormal(a, b, c));
        }
    }
    return sum;
}

Vector3d MeshDistance::vertexNormal(const Vector3d& p, std::vector<int>& scratch) const {
    tree.query(p, 0.0, scratch);
    Vector3d sum = Vector3d::Zero();
    for (int t : scratch) {
        const Triangle& triangle = tree.getTriangles()[t];
        const Vector3d corners[3] = {vertices[triangle.a], vertices[triangle.b],
                                     vertices[triangle.c]};
        for (int k = 0; k < 3; ++k) {
            if (corners[k] == p) {
                const Vector3d& next = corners[(k + 1) % 3];
                const Vector3d& previous = corners[(k + 2) % 3];
                sum += angleBetween(next - p, previous - p) *
                       unitOrZero(faceNormal(corners[0], corners[1], corners[2]));
                break;
            }
        }
    }
    return sum;
}

}  // namespace Kavri
