/*
 * Builds plane, sphere and capsule colliders for the World. Each one is constructed from its shape
 * parameters and passed to a local appendNamed, which names it and appends it to the world's
 * collider list.
 */
#include <memory>

#include "engine/capsule_collider.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"

namespace Kavri {

namespace {

// The name is set before the push, so the collider never sits in the list unnamed. A shape whose
// constructor throws never gets here and appends nothing.
void appendNamed(std::vector<std::shared_ptr<Collider>>& colliders,
                 std::shared_ptr<Collider> collider, const std::string& name) {
    collider->setName(name);
    colliders.push_back(std::move(collider));
}

}  // namespace

void World::addPlaneCollider(const Vector3d& origin, const Vector3d& normal, double friction,
                             const std::string& name) {
    appendNamed(colliders, std::make_shared<PlaneCollider>(origin, normal, friction), name);
}

void World::addSphereCollider(const Vector3d& center, double radius, double friction,
                              const std::string& name) {
    appendNamed(colliders, std::make_shared<SphereCollider>(center, radius, friction), name);
}

void World::addCapsuleCollider(Vector3d start, Vector3d end, double radius, double friction,
                               const std::string& name) {
    appendNamed(colliders, std::make_shared<CapsuleCollider>(radius, start, end, friction), name);
}

}  // namespace Kavri
