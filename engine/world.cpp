/*
 * Implements the World's mutators: adding cloths, colliders and forces, building named colliders
 * of each shape, loading a mesh collider from an OBJ file, and storing the scene-wide settings.
 * Each method checks its input before it changes anything, so a throw leaves the world as it was.
 * The checks are a non-empty handle, finite values, a valid shot, or a collider that is not
 * animated. Moves and deformations of a collider go through refuseAnimated first, because an
 * animated collider would overwrite them at its next update.
 */
#include "engine/world.h"

#include <memory>
#include <stdexcept>

#include "engine/capsule_collider.h"
#include "engine/cloth.h"
#include "engine/finite.h"
#include "engine/mesh_collider.h"
#include "engine/obj_loader.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"

namespace Kavri {

namespace {

// Shared by the three add methods, so a null handle is refused with the kind of object in the
// message, e.g. "World: cannot add an empty cloth"; the list is untouched on a throw.
template <typename T>
void appendShared(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> item,
                  const char* what) {
    if (!item) {
        throw std::invalid_argument(std::string("World: cannot add an empty ") + what);
    }
    list.push_back(std::move(item));
}

// A script's move of a collider that follows its own animation would be overridden by the
// animation at the next update: refused, so that the script learns it at once.
void refuseAnimated(const Collider& collider, std::size_t index, const char* change) {
    // The message names the collider by both index and name and describes its animation, so a
    // script can tell which one it hit; nothing is changed before the throw.
    if (collider.isAnimated()) {
        throw std::invalid_argument("collider " + std::to_string(index) + " (\"" +
                                    collider.getName() + "\") follows its animation (" +
                                    collider.describeAnimation() + "); a script cannot " + change +
                                    " it");
    }
}

// The collider is named before it joins the list. Its constructor ran as the caller's argument, so
// a shape whose constructor throws never reaches this function and nothing is appended.
void appendNamed(std::vector<std::shared_ptr<Collider>>& colliders,
                 std::shared_ptr<Collider> collider, const std::string& name) {
    collider->setName(name);
    colliders.push_back(std::move(collider));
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

void World::addMeshCollider(const std::string& path, double friction, const std::string& name,
                            double scale) {
    // The scale is checked before the file is opened, so a bad scale throws without reading
    // anything and leaves the world unchanged.
    requireMeshScale(scale, "World::addMeshCollider");
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    if (!OBJLoader::load(path, vertices, indices)) {
        throw std::runtime_error("Could not load mesh: " + path);
    }
    // Positions are scaled before the collider is built, so the collider only ever receives the
    // scaled vertices; the scale is also stored on it, next to the path.
    scalePositions(vertices, scale);
    std::vector<std::array<int, 3>> triangles;
    triangles.reserve(indices.size() / 3);
    // Groups the flat index list in threes. A trailing one or two indices that do not complete a
    // triangle are dropped, e.g. 7 indices give 2 triangles. Writing i + 2 < size keeps the test
    // from wrapping when there are fewer than 3 indices.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    }
    // Made (and its triangles checked) before anything is appended.
    auto collider = std::make_shared<MeshCollider>(vertices, triangles, friction);
    collider->setMeshPath(path);
    collider->setMeshScale(scale);
    appendNamed(colliders, std::move(collider), name);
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

void World::setShot(const std::optional<Shot>& s) {
    if (s) {
        // Only a present shot is validated; an empty optional simply removes the shot.
        s->requireValid();
    }
    shot = s;
}

void World::moveCollider(std::size_t index, const Vector3d& position, const Quaterniond& rotation) {
    // The pose is checked before the index, so a non-finite pose throws even for an index past the
    // end, while a finite pose at such an index is ignored.
    requireFinite(position, "World::moveCollider", "new_position");
    requireFinite(rotation, "World::moveCollider", "new_rotation");
    if (index < colliders.size()) {
        refuseAnimated(*colliders[index], index, "move");
        colliders[index]->transform(position, rotation);
    }
}

void World::deformCollider(std::size_t index, const std::vector<Vector3d>& vertices) {
    // Unlike moveCollider, an index past the end throws here.
    if (index >= colliders.size()) {
        throw std::out_of_range("World::deformCollider: no collider " + std::to_string(index) +
                                " in a world of " + std::to_string(colliders.size()));
    }
    // dynamic_cast yields nullptr for any collider that is not a MeshCollider, which is refused.
    auto* mesh = dynamic_cast<MeshCollider*>(colliders[index].get());
    if (!mesh) {
        throw std::invalid_argument("World::deformCollider: collider " + std::to_string(index) +
                                    " is not a mesh");
    }
    // The animation check follows the type check, so an animated collider that is not a mesh is
    // reported as not being a mesh.
    refuseAnimated(*mesh, index, "deform");
    mesh->deform(vertices);
}

// Only the three lists are emptied; gravity, wind, air density, thickness and the shot keep their
// values.
void World::clear() {
    cloths.clear();
    colliders.clear();
    forces.clear();
}

}  // namespace Kavri
