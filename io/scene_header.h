#pragma once

#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// What a scene file holds, read without building anything. Plain values, copied freely.
struct SceneHeader {
    struct FabricInfo {
        std::string name;
        std::string type;
        int rows = 0;
        int cols = 0;
        float spacing = 0.0f;
        Vector3d translation = Vector3d::Zero();
        Quaterniond rotation = Quaterniond::Identity();
        std::string source;
        std::string material;
        std::string pin_mode;
    };

    struct ColliderInfo {
        std::string name;
        std::string type;
        std::string summary;
    };

    float version = 1.0f;
    std::string name;
    std::string physics_preset;
    // The scene's shot as "24 fps, frames 1001-1072, pre-roll 24"; empty without one.
    std::string shot;
    std::vector<FabricInfo> fabrics;
    std::vector<ColliderInfo> colliders;

    // Summarises a scene file without building anything (SceneLoader::getSceneHeader).
    static SceneHeader read(const std::string& path);
};

}  // namespace Kavri
