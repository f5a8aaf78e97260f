#include "engine/mesh_collider.h"

#include "engine/finite.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "engine/closest_point.h"
#include "engine/obj_loader.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// A particle within this distance of a triangle lies on it: its nearest point gives no
// direction, so the face normal does.
constexpr double kOnSurfaceDistance = 1e-6;
// A particle is searched for when it may be within this many thicknesses of the mesh: beyond
// one, so that rounding in the frame's turn and in box distances never hides a contact.
constexpr double kClearanceMargin = 1.1;
// How far the search looks, in thicknesses: farther than the margin, so that a particle it
// finds clear stays clear for a few substeps.
constexpr double kSearchReach = 2.0;
// Particles per chunk of the resolve: a few searches' worth, so that the threads share them.
constexpr int kResolveItemsPerChunk = 128;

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

MeshCollider::MeshCollider(const std::string& path, double friction, double scale)
    : Collider(friction, Vector3d::Zero()), meshPath(path), meshScale(scale) {
    requireMeshScale(scale, "MeshCollider");
    std::vector<int> indices;
    if (!OBJLoader::load(path, localVertices, indices)) {
        throw std::runtime_error("Could not load mesh: " + path);
    }
    scalePositions(localVertices, scale);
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
    // Always from the vertices as given: the pose is absolute.
    placeVertices();
}

void MeshCollider::placeVertices() {
    parallelFor(static_cast<int>(localVertices.size()), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            worldVertices[i] = rotation * localVertices[i] + position;
        }
    });
    // The next update searches the moving mesh in its own frame: the tree over the world
    // vertices is rebuilt only once the mesh is at rest again.
    worldTreeStale = true;
    worldShapeJumped = true;
}

void MeshCollider::deform(const std::vector<Vector3d>& vertices) {
    if (vertices.size() != localVertices.size()) {
        throw std::invalid_argument("MeshCollider::deform: " + std::to_string(vertices.size()) +
                                    " vertices given, the mesh has " +
                                    std::to_string(localVertices.size()));
    }
    for (const Vector3d& v : vertices) {
        requireFinite(v, "MeshCollider::deform", "vertices");
    }
    if (!deformedSinceRest && vertices == localVertices) {
        return;
    }
    if (madeVertices.empty()) {
        madeVertices = localVertices;
    }
    if (!deformedSinceRest) {
        // The vertices as they are become the rest, and the new ones come in: one copy.
        std::swap(restVertices, localVertices);
        localVertices = vertices;
        deformedSinceRest = true;
    } else {
        localVertices = vertices;
        deformedSinceRest = localVertices != restVertices;
    }
    localTreeTight = false;
    placeVertices();
}

void MeshCollider::setVertexSource(std::shared_ptr<const VertexSource> source) {
    if (source && source->vertexCount() != localVertices.size()) {
        throw std::invalid_argument(
            "MeshCollider: the vertex source gives " + std::to_string(source->vertexCount()) +
            " vertices, the mesh has " + std::to_string(localVertices.size()));
    }
    vertexSource = std::move(source);
}

std::string MeshCollider::describeAnimation() const {
    const std::string keyed = Collider::describeAnimation();
    if (!vertexSource) {
        return keyed;
    }
    return vertexSource->describe() + (keyed.empty() ? "" : ", " + keyed);
}

void MeshCollider::animateTo(double time) {
    Collider::animateTo(time);
    if (vertexSource) {
        vertexSource->verticesAt(time, sourceVertices);
        deform(sourceVertices);
    }
}

void MeshCollider::restoreMadeVertices() {
    if (!madeVertices.empty()) {
        restoreVertices(madeVertices, nullptr);
        madeVertices.clear();
    }
}

void MeshCollider::restoreVertices(const std::vector<Vector3d>& vertices,
                                   const std::vector<Vector3d>* rest) {
    if (madeVertices.empty()) {
        madeVertices = localVertices;
    }
    localVertices = vertices;
    deformedSinceRest = rest && *rest != vertices;
    if (deformedSinceRest) {
        restVertices = *rest;
    }
    localTreeTight = false;
    ownShapeJumped = true;
    placeVertices();
}

const BVH& MeshCollider::getBVH() const {
    if (worldTreeStale) {
        bvh.build(worldVertices, triangles);
        worldTreeStale = false;
    }
    return bvh;
}

void MeshCollider::holdTravelEnd() {
    // The tree a travelling mesh is searched with, in its own frame: built once, then only
    // refitted, so that it bounds every triangle all the way.
    if (!localTreeBuilt) {
        localBvh.build(localVertices, triangles);
        localTreeBuilt = true;
        localTreeTight = true;
    }
    if (deformedSinceRest) {
        localBvh.refit(restVertices, localVertices);
        localTreeTight = false;
        skin.begin(getTravel().getRotation(), getTravel().getPosition());
        parts.cut(localBvh);
        partReach = parts.longestMoves(localBvh, restVertices, localVertices);
        deformShareGone = 0.0;
    } else if (!localTreeTight) {
        localBvh.refit(localVertices, localVertices);
        localTreeTight = true;
    }
}

void MeshCollider::followTravel() {
    if (deformedSinceRest) {
        const ColliderTravel& travel = getTravel();
        skin.reach(travel.getFraction(), travel.atEnd(), rotation, position,
                   travel.getPartLength());
        // Each vertex runs straight from rest to given: over this part it went its share.
        TreeParts::PerPart moved;
        for (int p = 0; p < TreeParts::kCount; ++p) {
            moved[p] = (travel.getFraction() - deformShareGone) * partReach[p];
        }
        clearance.meshMoved(moved);
        deformShareGone = travel.getFraction();
    }
}

void MeshCollider::comeToRest() {
    deformedSinceRest = false;
}

Vector3d MeshCollider::getWorldVertexNow(std::size_t i) const {
    if (!getTravel().isActive()) {
        return worldVertices[i];
    }
    return deformedSinceRest ? skin.getWorldVertex(restVertices, localVertices, i)
                             : Vector3d(rotation * localVertices[i] + position);
}

void MeshCollider::pushOut(Particle& particle, const Vector3d& closest, const Vector3d& t0,
                           const Vector3d& t1, const Vector3d& t2, const Quaterniond* frame,
                           double thickness, double dt, const Vector3d* surfaceVelocity) const {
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
    if (surfaceVelocity) {
        respondMoving(particle, closest + thickness * n, n, dt, *surfaceVelocity);
    } else {
        respond(particle, closest + thickness * n, n, dt);
    }
}

template <class Vertices>
void MeshCollider::resolveIn(std::vector<Particle>& particles, const BVH& tree,
                             const Vertices& vertices, const Quaterniond* frame,
                             const SkinTravel* skin, double dt, double thickness) {
    // Only a triangle within the thickness matters. The search is bounded beyond it: it still
    // returns exactly the nearest triangle of a particle within the thickness, skips none
    // that the thickness test would not skip, and shows how far the particle is clear of
    // each part of the mesh. A particle that stays clear by more than the thickness (with a
    // margin for rounding), its own move and the parts' taken off, is then not searched: the
    // thickness test would skip it.
    const double reach = kClearanceMargin * std::max(thickness, 0.0);
    const double searchBound =
        std::max(kSearchReach * kSearchReach * thickness * thickness, DBL_MIN);
    double meshScale = position.lpNorm<Eigen::Infinity>();
    if (tree.getRoot() != -1) {
        const BVHNode& box = tree.getNodes()[tree.getRoot()];
        meshScale += std::max(box.min.lpNorm<Eigen::Infinity>(), box.max.lpNorm<Eigen::Infinity>());
    }
    clearance.startPass(reach, meshScale);
    parts.cut(tree);
    const std::vector<Triangle>& treeTriangles = tree.getTriangles();
    const Quaterniond toFrame = frame ? frame->conjugate() : Quaterniond::Identity();
    const int count = static_cast<int>(particles.size());
    // Each particle is resolved on its own: split over threads, the particles end as the
    // loop in index order leaves them. The searches gather where the cloth touches the
    // mesh, so the particles go out in small chunks that idle threads take over.
    parallelChunks(count, kResolveItemsPerChunk, [&](int, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Particle& particle = particles[i];
            const Vector3d x =
                frame ? Vector3d(toFrame * (particle.position - position)) : particle.position;
            if (clearance.clearOf(i, x)) {
                continue;
            }
            double clearSquared = 0.0;
            const int t = tree.closestTriangleWithin(x, vertices, searchBound, &clearSquared);
            // A particle in contact, or so near that no move would leave it clear, is searched
            // again anyway: its ball is not worth making.
            if (clearSquared > reach * reach) {
                clearance.remember(i, x, partClearances(tree, x, clearSquared));
            } else {
                clearance.drop(i);
            }
            if (t == -1) {
                continue;
            }
            const Triangle& triangle = treeTriangles[t];
            const Vector3d& t0 = vertices[triangle.a];
            const Vector3d& t1 = vertices[triangle.b];
            const Vector3d& t2 = vertices[triangle.c];
            Vector3d closest = closestPointOnTriangle(x, t0, t1, t2);
            Vector3d skinVelocity;
            if (skin) {
                skinVelocity =
                    skin->velocityAt(restVertices, localVertices, triangle.a, triangle.b,
                                     triangle.c, barycentricWeights(closest, t0, t1, t2));
            }
            if (frame) {
                closest = *frame * closest + position;
            }
            pushOut(particle, closest, t0, t1, t2, frame, thickness, dt,
                    skin ? &skinVelocity : nullptr);
        }
    });
}

TreeParts::PerPart MeshCollider::partClearances(const BVH& tree, const Vector3d& x,
                                                double clearSquared) const {
    // What the search found bounds the distance to every part; a part's box may bound it
    // further. A NaN (nothing known) stays.
    TreeParts::PerPart clear = parts.boxDistancesSquared(tree, x);
    for (double& part : clear) {
        part = std::isnan(clearSquared) ? clearSquared : std::max(part, clearSquared);
    }
    return clear;
}

void MeshCollider::keepClearanceFor(bool ownFrame) {
    const SearchFrame frame = ownFrame ? SearchFrame::kOwn : SearchFrame::kWorld;
    const bool jumped = ownFrame ? ownShapeJumped : worldShapeJumped;
    if (frame != clearanceFrame || jumped) {
        clearance.forget();
        clearanceFrame = frame;
    }
    (ownFrame ? ownShapeJumped : worldShapeJumped) = false;
}

void MeshCollider::resolve(std::vector<Particle>& particles, double dt, double thickness) {
    keepClearanceFor(getTravel().isActive());
    clearance.resize(particles.size());
    if (!getTravel().isActive()) {
        resolveIn(particles, getBVH(), worldVertices, nullptr, nullptr, dt, thickness);
    } else if (deformedSinceRest) {
        resolveIn(particles, localBvh, skin.vertices(restVertices, localVertices), &rotation, &skin,
                  dt, thickness);
    } else {
        // On its way to a new pose the mesh is searched in its own frame, at the pose it has
        // reached: nothing to rebuild as it moves.
        resolveIn(particles, localBvh, localVertices, &rotation, nullptr, dt, thickness);
    }
}

}  // namespace Kavri
