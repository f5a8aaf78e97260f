#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/collider.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/json_file.h"

namespace Kavri {

// Writes the set-up of a solver and a world (settings, cloths, colliders) as a scene file
// that SceneLoader rebuilds; no dynamic state.
class SceneExporter {
public:
    SceneExporter() = delete;

    // An empty cloth, collider or material handle throws std::invalid_argument before the
    // file is touched.
    static void saveScene(const std::string& path, const std::string& name, Solver& solver,
                          World& world);
    static void saveFabrics(ordered_json& root, const std::vector<std::shared_ptr<Cloth>>& cloths);
    static void saveColliders(ordered_json& root,
                              const std::vector<std::shared_ptr<Collider>>& colliders);
};

}  // namespace Kavri
