/*
 * Loads an OBJ file into a mesh collider and appends it to the world, named and tagged with its
 * path. A failed load throws std::runtime_error before anything changes.
 */
#include <memory>
#include <stdexcept>

#include "engine/mesh_collider.h"
#include "engine/obj_loader.h"
#include "engine/world.h"

namespace Kavri {

void World::addMeshCollider(const std::string& path, double friction, const std::string& name) {
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    if (!OBJLoader::load(path, vertices, indices)) {
        throw std::runtime_error("Could not load mesh: " + path);
    }
    std::vector<std::array<int, 3>> triangles;
    triangles.reserve(indices.size() / 3);
    // Takes the indices in threes; one or two leftover indices that form no full triangle are
    // ignored.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    }
    // Made (and its triangles checked) before anything is appended.
    auto collider = std::make_shared<MeshCollider>(vertices, triangles, friction);
    collider->setMeshPath(path);
    collider->setName(name);
    colliders.push_back(std::move(collider));
}

}  // namespace Kavri
