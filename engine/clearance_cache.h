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
    // What a ball leaves for the particle's own move: its radius less the mesh's move since
    // it was made, `reach` and the rounding of everything but the ball; `meshScale` is the
    // largest coordinate magnitude of the mesh (and of its frame's origin). Kept for a pass
    // over the particles.
    void startPass(double reach, double meshScale);
    // Whether particle i at x, in the frame of the last searches, has nothing of the mesh
    // within the pass's reach.
    bool clearOf(std::size_t i, const Vector3d& x) const {
        const Ball& ball = balls[i];
        const double room = ball.room - travelled + ball.travelled - passMargin;
        // Written so that a NaN anywhere (a particle that is not finite) says no.
        return ball.epoch == epoch && room > 0.0 && (x - ball.centre).squaredNorm() < room * room;
    }
    // Particle i at x is clear of the mesh by the root of `clearSquared` (a NaN: not known).
    void remember(std::size_t i, const Vector3d& x, double clearSquared);

private:
    struct Ball {
        Vector3d centre = Vector3d::Zero();
        double room = 0.0;        // the radius less the rounding of the ball itself
        double travelled = 0.0;   // the mesh's travelled total when the ball was made
        std::uint64_t epoch = 0;  // the cache's epoch then; 0 for none
    };

    std::vector<Ball> balls;
    double travelled = 0.0;
    std::uint64_t epoch = 1;
    double passMargin = 0.0;  // the pass's reach and the rounding of the travelled total
    double meshScale = 0.0;
};

}  // namespace Kavri
