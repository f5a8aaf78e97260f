#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/bvh.h"
#include "engine/collider.h"
#include "engine/records.h"

namespace Kavri {

// Two-sided collision with a triangle mesh given as lists or read from an OBJ file. Keeps the
// vertices in its own frame and in world space, and a tree over the world-space triangles.
// Both constructors throw std::out_of_range when a triangle names a vertex that does not
// exist, so the collision pass never reads outside the vertex list.
class MeshCollider : public Collider {
public:
    MeshCollider(const std::vector<Vector3d>& vertices,
                 const std::vector<std::array<int, 3>>& triangles, double friction);
    // Throws std::runtime_error "Could not load mesh: <path>" when the file can't be read.
    MeshCollider(const std::string& meshPath, double friction);

    void resolve(std::vector<Particle>& particles, double dt, double thickness) override;
    // Absolute pose: world vertices = rotation * local + position.
    void transform(const Vector3d& position, const Quaterniond& rotation) override;

    const std::string& getMeshPath() const { return meshPath; }
    void setMeshPath(const std::string& path) { meshPath = path; }
    const std::vector<Vector3d>& getLocalVertices() const { return localVertices; }
    const std::vector<Vector3d>& getWorldVertices() const { return worldVertices; }
    const std::vector<Triangle>& getTriangles() const { return triangles; }
    // The tree over the world vertices, rebuilt here when the mesh has moved since.
    const BVH& getBVH() const;
    // Vertex i where the mesh is in this substep: on its way to a new pose during an update,
    // the world vertex otherwise. i must be below the vertex count.
    Vector3d getWorldVertexNow(std::size_t i) const;

protected:
    void followTravel() override;

private:
    void checkTriangles() const;
    // Pushes every particle within the thickness of the mesh out to exactly that distance.
    // The tree and vertices are in the world, or with `frame` in the mesh's own frame at the
    // pose (frame, position).
    void resolveIn(std::vector<Particle>& particles, const BVH& tree,
                   const std::vector<Vector3d>& vertices, const Quaterniond* frame, double dt,
                   double thickness) const;
    // Brings a particle within the thickness of its closest surface point to exactly that
    // distance and gives it the contact response; triangle t0, t1, t2 (in the search's
    // frame) gives the side for a particle lying on it.
    void pushOut(Particle& particle, const Vector3d& closest, const Vector3d& t0,
                 const Vector3d& t1, const Vector3d& t2, const Quaterniond* frame, double thickness,
                 double dt) const;

    std::string meshPath;
    std::vector<Vector3d> localVertices;
    std::vector<Vector3d> worldVertices;
    std::vector<Triangle> triangles;
    // Built lazily (getBVH): on the calling thread, like every use of the collider.
    mutable BVH bvh;
    mutable bool worldTreeStale = false;
    // Over localVertices, built the first time the mesh travels.
    BVH localBvh;
    bool localTreeBuilt = false;
};

}  // namespace Kavri
