#include "engine/mesh_collider.h"

#include "engine/finite.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

#include "engine/closest_point.h"
#include "engine/obj_loader.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// A particle within this distance of a triangle lies on it: its nearest point gives no
// direction, so the face normal does.
constexpr double kOnSurfaceDistance = 1e-6;

}  // namespace

MeshCollider::MeshCollider(const std::vector<Vector3d>& vertices,
                           const std::vector<std::array<int, 3>>& tris, double friction)
    : Collider(friction, Vector3d::Zero()), localVertices(vertices), worldVertices(vertices) {
    for (const Vector3d& v : vertices) {
        requireFinite(v, "MeshCollider", "vertices");
    }
    triangles.reserve(tris.size());
    for (const auto& t : tris) {
        triangles.push_back(Triangle{t[0], t[1], t[2]});
    }
    checkTriangles();
    bvh.build(worldVertices, triangles);
}

MeshCollider::MeshCollider(const std::string& path, double friction)
    : Collider(friction, Vector3d::Zero()), meshPath(path) {
    std::vector<int> indices;
    if (!OBJLoader::load(path, localVertices, indices)) {
        throw std::runtime_error("Could not load mesh: " + path);
    }
    worldVertices = localVertices;
    // A trailing incomplete triple is dropped.
    triangles.reserve(indices.size() / 3);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        triangles.push_back(Triangle{indices[i], indices[i + 1], indices[i + 2]});
    }
    checkTriangles();
    bvh.build(worldVertices, triangles);
}

void MeshCollider::checkTriangles() const {
    const auto count = static_cast<long long>(localVertices.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (int v : {triangles[i].a, triangles[i].b, triangles[i].c}) {
            if (v < 0 || v >= count) {
                throw std::out_of_range("MeshCollider: triangle " + std::to_string(i) +
                                        " names vertex " + std::to_string(v) + " of " +
                                        std::to_string(count));
            }
        }
    }
}

void MeshCollider::transform(const Vector3d& newPosition, const Quaterniond& newRotation) {
    Collider::transform(newPosition, newRotation);
    // Always from the construction-time vertices: the pose is absolute.
    for (std::size_t i = 0; i < localVertices.size(); ++i) {
        worldVertices[i] = rotation * localVertices[i] + position;
    }
    // The next update searches the moving mesh in its own frame: the tree over the world
    // vertices is rebuilt only once the mesh is at rest again.
    worldTreeStale = true;
}

const BVH& MeshCollider::getBVH() const {
    if (worldTreeStale) {
        bvh.build(worldVertices, triangles);
        worldTreeStale = false;
    }
    return bvh;
}

void MeshCollider::followTravel() {
    // The tree a travelling mesh is searched with, over the vertices as given.
    if (!localTreeBuilt) {
        localBvh.build(localVertices, triangles);
        localTreeBuilt = true;
    }
}

Vector3d MeshCollider::getWorldVertexNow(std::size_t i) const {
    return getTravel().isActive() ? Vector3d(rotation * localVertices[i] + position)
                                  : worldVertices[i];
}

void MeshCollider::pushOut(Particle& particle, const Vector3d& closest, const Vector3d& t0,
                           const Vector3d& t1, const Vector3d& t2, const Quaterniond* frame,
                           double thickness, double dt) const {
    const Vector3d delta = particle.position - closest;
    const double dist = delta.norm();
    // Written so that a NaN distance (a non-finite particle) is skipped too.
    if (!(dist <= thickness)) {
        return;
    }
    Vector3d n;
    if (dist > kOnSurfaceDistance) {
        n = delta / dist;
    } else {
        // On the surface: the side the face normal points to (counter-clockwise T0, T1, T2).
        n = (t1 - t0).cross(t2 - t0);
        if (frame) {
            n = *frame * n;
        }
        const double length = n.norm();
        if (length > 0.0) {
            n /= length;
        }
    }
    respond(particle, closest + thickness * n, n, dt);
}

void MeshCollider::resolve(std::vector<Particle>& particles, double dt, double thickness) {
    if (getTravel().isActive()) {
        // On its way to a new pose the mesh is searched in its own frame, at the pose it has
        // reached: nothing to rebuild as it moves.
        resolveIn(particles, localBvh, localVertices, &rotation, dt, thickness);
    } else {
        resolveIn(particles, getBVH(), worldVertices, nullptr, dt, thickness);
    }
}

void MeshCollider::resolveIn(std::vector<Particle>& particles, const BVH& tree,
                             const std::vector<Vector3d>& vertices, const Quaterniond* frame,
                             double dt, double thickness) const {
    // Only a triangle within the thickness matters, and any squared distance whose root is
    // at most the thickness lies below this bound: the bounded search then returns exactly
    // the nearest triangle, and skips the particles that the thickness test would skip.
    const double searchBound = std::max(4.0 * thickness * thickness, DBL_MIN);
    const std::vector<Triangle>& treeTriangles = tree.getTriangles();
    const Quaterniond toFrame = frame ? frame->conjugate() : Quaterniond::Identity();
    const int count = static_cast<int>(particles.size());
    // Each particle is resolved on its own: split over threads, the particles end as the
    // loop in index order leaves them.
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Particle& particle = particles[i];
            const Vector3d x =
                frame ? Vector3d(toFrame * (particle.position - position)) : particle.position;
            const int t = tree.closestTriangleWithin(x, vertices, searchBound);
            if (t == -1) {
                continue;
            }
            const Vector3d& t0 = vertices[treeTriangles[t].a];
            const Vector3d& t1 = vertices[treeTriangles[t].b];
            const Vector3d& t2 = vertices[treeTriangles[t].c];
            Vector3d closest = closestPointOnTriangle(x, t0, t1, t2);
            if (frame) {
                closest = *frame * closest + position;
            }
            pushOut(particle, closest, t0, t1, t2, frame, thickness, dt);
        }
    });
}

}  // namespace Kavri
