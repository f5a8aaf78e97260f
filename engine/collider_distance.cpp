/*
 * Computes signed distances from many points to a collider, choosing the formula by the collider's
 * dynamic type. The sizes are checked first, then the points are spread over threads by
 * parallelFor, each distance written by one call into its own slot. A mesh collider's distance
 * structure is prepared once before the threads start.
 */
#include "engine/collider_distance.h"

#include <stdexcept>
#include <vector>

#include "engine/capsule_collider.h"
#include "engine/mesh_collider.h"
#include "engine/mesh_distance.h"
#include "engine/parallel.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"

namespace Kavri {

namespace {

// Calls distanceOf(point, scratch) for every point, in parallel, each block of points with
// a scratch list of its own.
template <class DistanceOf>
void forEachPoint(std::span<const double> points, std::span<double> distances,
                  DistanceOf&& distanceOf) {
    // parallelFor hands out index ranges; each range makes its own scratch list, so no two threads
    // share one.
    parallelFor(static_cast<int>(distances.size()), [&](int begin, int end) {
        std::vector<int> scratch;
        for (int i = begin; i < end; ++i) {
            const std::size_t at = 3 * static_cast<std::size_t>(i);
            distances[i] =
                distanceOf(Vector3d(points[at], points[at + 1], points[at + 2]), scratch);
        }
    });
}

}  // namespace

void signedDistances(const Collider& collider, std::span<const double> points,
                     std::span<double> distances) {
    // Checked before any distance is written, so a mismatch leaves distances untouched. Example: 2
    // distances need 6 coordinates.
    if (points.size() != 3 * distances.size()) {
        throw std::invalid_argument("signedDistances: " + std::to_string(points.size()) +
                                    " coordinates for " + std::to_string(distances.size()) +
                                    " distances");
    }
    // The kinds are tried by dynamic_cast in turn; a collider of none of the four kinds throws
    // after the size check.
    if (const auto* plane = dynamic_cast<const PlaneCollider*>(&collider)) {
        forEachPoint(points, distances, [&](const Vector3d& x, std::vector<int>&) {
            return (x - plane->getOrigin()).dot(plane->getNormal());
        });
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&collider)) {
        forEachPoint(points, distances, [&](const Vector3d& x, std::vector<int>&) {
            return (x - sphere->getCenter()).norm() - sphere->getRadius();
        });
    } else if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(&collider)) {
        forEachPoint(points, distances, [&](const Vector3d& x, std::vector<int>&) {
            return (x - capsule->closestAxisPoint(x)).norm() - capsule->getRadius();
        });
    } else if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        // Made once outside the loop and shared by every block through a const reference; only the
        // scratch list differs per block.
        const MeshDistance surface(*mesh);  // the tree brought up to date on this thread
        forEachPoint(points, distances, [&](const Vector3d& x, std::vector<int>& scratch) {
            return surface.signedDistance(x, scratch);
        });
    } else {
        throw std::invalid_argument("signedDistances: a collider of an unknown kind");
    }
}

}  // namespace Kavri
