#include "engine/world.h"

#include <stdexcept>

#include "engine/cloth.h"
#include "engine/finite.h"

namespace Kavri {

namespace {

template <typename T>
void appendShared(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> item,
                  const char* what) {
    if (!item) {
        throw std::invalid_argument(std::string("World: cannot add an empty ") + what);
    }
    list.push_back(std::move(item));
}

}  // namespace

void World::addCloth(std::shared_ptr<Cloth> cloth) {
    appendShared(cloths, std::move(cloth), "cloth");
}

void World::addCollider(std::shared_ptr<Collider> collider) {
    appendShared(colliders, std::move(collider), "collider");
}

void World::addForce(std::shared_ptr<Force> force) {
    appendShared(forces, std::move(force), "force");
}

void World::setGravity(const Vector3d& g) {
    requireFinite(g, "World::setGravity", "gravity");
    gravity = g;
}

void World::setWind(const Vector3d& w) {
    requireFinite(w, "World::setWind", "wind");
    wind = w;
}

void World::setAirDensity(double d) {
    requireFinite(d, "World::setAirDensity", "density");
    airDensity = d;
}

void World::setThickness(double t) {
    requireFinite(t, "World::setThickness", "thickness");
    thickness = t;
}

void World::moveCollider(std::size_t index, const Vector3d& position, const Quaterniond& rotation) {
    requireFinite(position, "World::moveCollider", "new_position");
    requireFinite(rotation, "World::moveCollider", "new_rotation");
    if (index < colliders.size()) {
        colliders[index]->transform(position, rotation);
    }
}

void World::clear() {
    cloths.clear();
    colliders.clear();
    forces.clear();
}

}  // namespace Kavri
