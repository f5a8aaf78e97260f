#pragma once

#include <memory>
#include <vector>

#include "engine/collider.h"

namespace Kavri {

class World;

// The travels of a world's colliders through one update: animated colliders first take their
// pose at the update's end (held at the start of the world's shot through its pre-roll);
// those moved since the last update go to their new pose over its substeps and rest there
// once it ends, also when a force or a collider throws part-way.
class ColliderTravels {
public:
    ColliderTravels(const World& world, int parts, double partLength, double endTime);
    ~ColliderTravels();
    ColliderTravels(const ColliderTravels&) = delete;
    ColliderTravels& operator=(const ColliderTravels&) = delete;

    // Puts every collider at the end of part k (from 1) before substep k runs.
    void reach(int part) const;

private:
    const std::vector<std::shared_ptr<Collider>>& colliders;
};

}  // namespace Kavri
