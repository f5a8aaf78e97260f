#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Balls known to hold no part of a mesh, one per particle: where the particle was when the
// mesh was last searched around it (in the search's frame) and how far it was clear. The mesh
// may have moved since by a known distance at most, a total that only grows. A particle that
// is still inside its ball by more than a reach, once that move is taken off, has nothing of
// the mesh within the reach, and its search can be left out.
class ClearanceCache {
public:
    // One ball per particle; balls that are new or were made before a resize are unknown.
    void resize(std::size_t count);
    // Every ball unknown: the mesh jumped, or is searched in another frame.
    void forget();
    // The mesh has moved by at most `distance` anywhere since the last call.
    void meshMoved(double distance) { travelled += distance; }
    // Whether particle i at x, in the frame of the last searches, has nothing of the mesh
    // within `reach`; `scale` is the largest coordinate magnitude of the point and the mesh,
    // which sets how far rounding can be off.
    bool clearOf(std::size_t i, const Vector3d& x, double reach, double scale) const;
    // Particle i at x is clear of the mesh by the root of `clearSquared` (a NaN: not known).
    void remember(std::size_t i, const Vector3d& x, double clearSquared);

private:
    struct Ball {
        Vector3d centre = Vector3d::Zero();
        double radius = 0.0;
        double travelled = 0.0;   // the mesh's travelled total when the ball was made
        std::uint64_t epoch = 0;  // the cache's epoch then; 0 for none
    };

    std::vector<Ball> balls;
    double travelled = 0.0;
    std::uint64_t epoch = 1;
};

}  // namespace Kavri
