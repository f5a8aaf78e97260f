#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/tree_parts.h"
#include "engine/vector_types.h"

namespace Kavri {

// Balls known to hold no part of a mesh, one per particle: where the particle was when the
// mesh was last searched around it (in the search's frame) and how far it was clear of each
// part of the mesh (TreeParts). Each part may have moved since by a known distance at most,
// a total that only grows. A particle that is still clear of every part by more than a
// reach, once the part's move and its own are taken off, has nothing of the mesh within the
// reach, and its search can be left out.
class ClearanceCache {
public:
    using PerPart = TreeParts::PerPart;

    // One ball per particle; balls that are new or were made before a resize are unknown.
    void resize(std::size_t count);
    // Every ball unknown: the mesh jumped, or is searched in another frame.
    void forget();
    // Part p of the mesh has moved by at most distances[p] anywhere since the last call.
    void meshMoved(const PerPart& distances);
    // Sets what a ball must leave free for a pass over the particles: `reach`, and the
    // rounding of everything but the ball; `meshScale` is the largest coordinate magnitude of
    // the mesh (and of its frame's origin).
    void startPass(double reach, double meshScale);
    // Whether particle i at x, in the frame of the last searches, has nothing of the mesh
    // within the pass's reach.
    bool clearOf(std::size_t i, const Vector3d& x) const;
    // Particle i at x is clear of part p of the mesh by the root of clearSquared[p] (a NaN:
    // not known).
    void remember(std::size_t i, const Vector3d& x, const PerPart& clearSquared);
    // Nothing is known around particle i (it is in contact, say): it is searched next time.
    void drop(std::size_t i) { balls[i].epoch = 0; }

private:
    // A part's move since the ball was made is its travelled total now less then: the ball
    // keeps each part's clearance (less the rounding of the ball itself) plus its total then,
    // which the total now and the particle's move must stay below.
    struct Ball {
        Vector3d centre = Vector3d::Zero();
        std::uint64_t epoch = 0;  // the cache's epoch when the ball was made; 0 for none
        PerPart limit{};
        double lowestLimit = 0.0;
    };

    std::vector<Ball> balls;
    PerPart travelled{};
    double mostTravelled = 0.0;
    std::uint64_t epoch = 1;
    double passMargin = 0.0;  // the pass's reach and the rounding of the travelled totals
    double meshScale = 0.0;
};

}  // namespace Kavri
