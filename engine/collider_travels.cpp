/*
 * Runs every collider of a world through one update. Construction poses all of them at the
 * update's end and then begins each travel, reach advances them per substep, and destruction ends
 * every travel.
 */
#include "engine/collider_travels.h"

#include "engine/world.h"

namespace Kavri {

ColliderTravels::ColliderTravels(const World& world, int parts, double partLength, double endTime)
    : colliders(world.colliders) {
    for (const auto& collider : colliders) {
        collider->animateTo(world.animationTime(endTime));
    }
    for (const auto& collider : colliders) {
        collider->beginTravel(parts, partLength);
    }
}

ColliderTravels::~ColliderTravels() {
    for (const auto& collider : colliders) {
        collider->endTravel();
    }
}

void ColliderTravels::reach(int part) const {
    for (const auto& collider : colliders) {
        collider->travelTo(part);
    }
}

}  // namespace Kavri
