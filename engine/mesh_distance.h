#pragma once

#include <vector>

#include "engine/mesh_collider.h"

namespace Kavri {

// Signed distance from a point to a mesh collider's surface where the mesh is now: the
// distance to the nearest point of the whole mesh (the tree's unbounded nearest-triangle
// search), negative when the point lies behind the surface there. "Behind" is judged
// against the angle-weighted pseudo-normal of the nearest feature (the face, the edge or
// the vertex the nearest point lies on), which is exact inside and outside a closed,
// consistently wound mesh whose counter-clockwise faces look out. Of an open mesh, it is
// the side of the nearby surface its faces turn away from, as if the surface went on. A
// point whose nearest triangle has no area counts as in front; of a sliver, the side its
// nearest corner gives.
class MeshDistance {
public:
    // Brings the mesh's tree up to date: call on the thread that owns the collider, before
    // any signedDistance. The mesh must outlive this object and stay unchanged while used.
    explicit MeshDistance(const MeshCollider& mesh);

    // +infinity for a mesh without triangles. `scratch` is reused between calls, so that a
    // loop over points allocates nothing per point; each thread needs its own.
    double signedDistance(const Vector3d& point, std::vector<int>& scratch) const;

private:
    // The angle-weighted normal of the feature of triangle `t` that `closest` lies on.
    Vector3d pseudoNormal(int t, const Vector3d& closest, std::vector<int>& scratch) const;
    // The sum of the unit normals of the triangles having both positions as corners.
    Vector3d edgeNormal(const Vector3d& p, const Vector3d& q, std::vector<int>& scratch) const;
    // The sum of the unit normals of the triangles having `p` as a corner, each weighted by
    // its angle there.
    Vector3d vertexNormal(const Vector3d& p, std::vector<int>& scratch) const;

    const BVH& tree;
    const std::vector<Vector3d>& vertices;
};

}  // namespace Kavri
