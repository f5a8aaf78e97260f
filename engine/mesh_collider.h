#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/bvh.h"
#include "engine/clearance_cache.h"
#include "engine/collider.h"
#include "engine/mesh_scale.h"
#include "engine/records.h"
#include "engine/skin_travel.h"
#include "engine/tree_parts.h"
#include "engine/vertex_source.h"

namespace Kavri {

// Two-sided collision with a triangle mesh given as lists or read from an OBJ file. Keeps the
// vertices in its own frame and in world space, and a tree over the world-space triangles.
// Both constructors throw std::out_of_range when a triangle names a vertex that does not
// exist, so the collision pass never reads outside the vertex list.
class MeshCollider : public Collider {
public:
    MeshCollider(const std::vector<Vector3d>& vertices,
                 const std::vector<std::array<int, 3>>& triangles, double friction);
    // Throws std::runtime_error "Could not load mesh: <path>" when the file can't be read;
    // the file's positions are multiplied by `scale` (see mesh_scale.h) as they are read.
    MeshCollider(const std::string& meshPath, double friction, double scale = kUnscaled);

    void resolve(std::vector<Particle>& particles, double dt, double thickness) override;
    // Absolute pose: world vertices = rotation * local + position.
    void transform(const Vector3d& position, const Quaterniond& rotation) override;

    // New vertices in the mesh's own frame, one for each it has; the triangles stay. Over the
    // next update each vertex travels there from where the last update left it. Throws
    // std::invalid_argument, changing nothing, for another count or a value that is not
    // finite.
    void deform(const std::vector<Vector3d>& vertices);
    // Puts back saved vertices (snapshots): `rest`, when given, is where the last update left
    // them, so that the next update travels from there.
    void restoreVertices(const std::vector<Vector3d>& vertices, const std::vector<Vector3d>* rest);
    // Puts back the vertices the mesh was made with (a snapshot of it before any deform).
    void restoreMadeVertices();
    // Whether a deform has changed the vertices since the mesh was made.
    bool isDeformed() const { return !madeVertices.empty(); }
    // Whether the vertices were deformed since the last update.
    bool isDeformedSinceRest() const { return deformedSinceRest; }
    // Where the last update left the vertices (the current ones when not deformed since).
    const std::vector<Vector3d>& getRestVertices() const {
        return deformedSinceRest ? restVertices : localVertices;
    }

    // Where the vertices come from over time: before each update the mesh deforms to the
    // source's vertices at the update's end. Null for none; a source of another vertex count
    // throws std::invalid_argument.
    void setVertexSource(std::shared_ptr<const VertexSource> source);
    const std::shared_ptr<const VertexSource>& getVertexSource() const { return vertexSource; }
    bool isAnimated() const override { return Collider::isAnimated() || vertexSource != nullptr; }
    std::string describeAnimation() const override;
    void animateTo(double time) override;

    const std::string& getMeshPath() const { return meshPath; }
    void setMeshPath(const std::string& path) { meshPath = path; }
    // What the mesh file's positions were multiplied by; scenes write it back with the path.
    double getMeshScale() const { return meshScale; }
    void setMeshScale(double scale) { meshScale = scale; }
    const std::vector<Vector3d>& getLocalVertices() const { return localVertices; }
    const std::vector<Vector3d>& getWorldVertices() const { return worldVertices; }
    const std::vector<Triangle>& getTriangles() const { return triangles; }
    // The tree over the world vertices, rebuilt here when the mesh has moved since.
    const BVH& getBVH() const;
    // Vertex i where the mesh is in this substep: on its way to a new pose during an update,
    // the world vertex otherwise. i must be below the vertex count.
    Vector3d getWorldVertexNow(std::size_t i) const;

protected:
    void holdTravelEnd() override;
    bool shapeChangedSinceRest() const override { return deformedSinceRest; }
    void followTravel() override;
    void comeToRest() override;

private:
    void checkTriangles() const;
    // World vertices from the vertices as given and the pose.
    void placeVertices();
    // Pushes every particle within the thickness of the mesh out to exactly that distance.
    // The tree and vertices are in the world, or with `frame` in the mesh's own frame at the
    // pose (frame, position); with `skin` the surface moves as its vertices do.
    // `vertices` are a list, or the skin's worked out when read.
    template <class Vertices>
    void resolveIn(std::vector<Particle>& particles, const BVH& tree, const Vertices& vertices,
                   const Quaterniond* frame, const SkinTravel* skin, double dt, double thickness);
    // How far x is clear of each part of the tree, given how far the search found it clear
    // of the whole mesh (squared, a NaN for not known).
    TreeParts::PerPart partClearances(const BVH& tree, const Vector3d& x,
                                      double clearSquared) const;
    // Keeps the clearance balls only while they hold for the frame searched now (the world,
    // or the mesh's own frame when travelling) and the mesh has not jumped in it.
    void keepClearanceFor(bool ownFrame);
    // Brings a particle within the thickness of its closest surface point to exactly that
    // distance and gives it the contact response; triangle t0, t1, t2 (in the search's
    // frame) gives the side for a particle lying on it.
    void pushOut(Particle& particle, const Vector3d& closest, const Vector3d& t0,
                 const Vector3d& t1, const Vector3d& t2, const Quaterniond* frame, double thickness,
                 double dt, const Vector3d* surfaceVelocity) const;

    std::string meshPath;
    double meshScale = kUnscaled;
    std::vector<Vector3d> localVertices;
    std::vector<Vector3d> worldVertices;
    std::vector<Triangle> triangles;
    // Built lazily (getBVH): on the calling thread, like every use of the collider.
    mutable BVH bvh;
    mutable bool worldTreeStale = false;
    // Over the vertices in the mesh's own frame, built the first time the mesh travels and
    // refitted, not rebuilt, when they change: tight around localVertices, or around the way
    // of a deform's vertices.
    BVH localBvh;
    bool localTreeBuilt = false;
    bool localTreeTight = true;

    std::vector<Vector3d> restVertices;
    // The vertices the mesh was made with, kept while it is deformed (empty otherwise).
    std::vector<Vector3d> madeVertices;
    bool deformedSinceRest = false;
    SkinTravel skin;
    // The parts of the tree searched, how far any vertex of each part goes over the current
    // deform's travel, and the share of the travel gone.
    TreeParts parts;
    TreeParts::PerPart partReach{};
    double deformShareGone = 0.0;

    // What the last searches showed of the space around each particle, in the frame searched.
    ClearanceCache clearance;
    enum class SearchFrame { kNone, kWorld, kOwn };
    SearchFrame clearanceFrame = SearchFrame::kNone;
    // Set when the world vertices, or the own-frame vertices, change other than by a travel.
    bool worldShapeJumped = false;
    bool ownShapeJumped = false;
    std::shared_ptr<const VertexSource> vertexSource;
    std::vector<Vector3d> sourceVertices;  // kept between updates: no allocation per frame
};

}  // namespace Kavri
