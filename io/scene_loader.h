#pragma once

#include <string>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/json_file.h"
#include "io/scene_header.h"

namespace Kavri {

// Builds the settings, cloths and colliders of a scene file into a solver and a world, or
// summarises the file without building anything. Adds only; never clears, never rolls back.
class SceneLoader {
public:
    SceneLoader() = delete;

    static void loadScene(const std::string& path, Solver& solver, World& world);
    // Every key of the fabric is read and checked before its geometry goes into the solver,
    // so a failing fabric leaves the solver as it was.
    static void loadFabric(const json& fabric, Cloth& cloth, Solver& solver);
    static void loadCollider(const json& collider, World& world);

    static SceneHeader getSceneHeader(const std::string& path);
};

}  // namespace Kavri
