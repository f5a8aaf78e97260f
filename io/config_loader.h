#pragma once

#include <string>

#include "engine/cloth_material.h"
#include "engine/solver.h"
#include "engine/vector_types.h"
#include "engine/world.h"
#include "io/json_file.h"

namespace Kavri {

// Material and physics preset files, and the vector form shared by every JSON file.
class ConfigLoader {
public:
    ConfigLoader() = delete;

    static json vectorToJson(const Vector3d& v);
    // An array of exactly three numbers gives the vector; any other value gives zero.
    static Vector3d jsonToVector(const json& j);

    // Each setting is applied right after it is read, so a failure leaves the earlier ones.
    static void loadMaterialFromJson(const json& j, ClothMaterial& material);
    static void loadPhysicsFromJson(const json& j, Solver& solver, World& world);

    static void loadMaterial(const std::string& path, ClothMaterial& material);
    static void loadPhysics(const std::string& path, Solver& solver, World& world);

    static void saveMaterial(const std::string& path, const ClothMaterial& material,
                             const std::string& name);
    static void savePhysics(const std::string& path, const Solver& solver, const World& world,
                            const std::string& name);
};

}  // namespace Kavri
