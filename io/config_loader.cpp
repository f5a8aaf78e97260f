/*
 * Reads and writes material and physics preset files as JSON. The load functions read the file,
 * warn about unrecognised keys, then copy each value onto the target, using fixed defaults for
 * absent keys. The save functions build an ordered document headed by version, type and name, and
 * hand it to JsonFile. JsonFile refuses non-finite numbers before writing.
 */
#include "io/config_loader.h"

#include <stdexcept>

#include "io/unknown_keys.h"

namespace Kavri {

json ConfigLoader::vectorToJson(const Vector3d& v) {
    return json::array({v.x(), v.y(), v.z()});
}

Vector3d ConfigLoader::jsonToVector(const json& j) {
    // The elements are not checked here: a three-element array holding a non-number throws from
    // get<double>(), while any other shape yields zero.
    if (j.is_array() && j.size() == 3) {
        return Vector3d(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
    }
    return Vector3d::Zero();
}

void ConfigLoader::loadMaterialFromJson(const json& j, ClothMaterial& material) {
    // A missing "type" is accepted. Any other value, including one that is not a string, compares
    // unequal and is refused.
    if (j.contains("type") && j.at("type") != "material") {
        throw std::invalid_argument("The given JSON is not a material preset.");
    }
    // Referenced rather than copied: a deeply nested value must not cost a recursive copy.
    const json& compliance = j.at("compliance");
    // This line is reached only when "compliance" exists, so a preset without it changes nothing.
    // value() also throws if compliance is not an object.
    material.density = j.value("density", 0.1);
    material.structuralCompliance = compliance.value("structural", 1e-6);
    material.shearCompliance = compliance.value("shear", 1e-6);
    material.bendingCompliance = compliance.value("bending", 1e-4);
}

void ConfigLoader::loadPhysicsFromJson(const json& j, Solver& solver, World& world) {
    if (j.contains("type") && j.at("type") != "physics") {
        throw std::invalid_argument("The given JSON is not a physics preset.");
    }
    // A count that no int holds refuses the preset before anything is set; any other failure
    // stops at its own setting, the ones before it applied. A root that is not an object
    // fails at the first count, before anything changed.
    for (const char* key : {"substeps", "iterations"}) {
        // requireIntRange throws std::out_of_range. Both keys are checked before setSubsteps, so
        // an oversized "iterations" leaves substeps untouched too.
        if (j.is_object() && j.contains(key)) {
            JsonFile::requireIntRange(j.at(key), key);
        }
    }
    // intOr converts through toInt. The values 10 and 2 apply only when the key is absent.
    solver.setSubsteps(JsonFile::intOr(j, "substeps", 10));
    solver.setIterations(JsonFile::intOr(j, "iterations", 2));
    if (j.contains("gravity")) {
        // A malformed gravity becomes zero rather than an error.
        world.gravity = jsonToVector(j.at("gravity"));
    }
    if (j.contains("collision")) {
        // value() throws if "collision" is not an object. Thickness falls back to 0.02 only when
        // its own key is missing.
        world.thickness = j.at("collision").value("thickness", 0.02);
    }
    if (j.contains("environment")) {
        const json& environment = j.at("environment");
        // Unlike "collision", an environment that is not an object is skipped rather than refused.
        if (environment.is_object()) {
            if (environment.contains("wind")) {
                world.wind = jsonToVector(environment.at("wind"));
            }
            if (environment.contains("air_density")) {
                world.airDensity = environment.at("air_density").get<double>();
            }
        }
    }
}

void ConfigLoader::loadMaterial(const std::string& path, ClothMaterial& material) {
    const json preset = JsonFile::read(path);
    // Before applying: a misspelt required key ("complaince") is named ahead of its error.
    UnknownKeys::warnMaterial(preset, path);
    loadMaterialFromJson(preset, material);
}

void ConfigLoader::loadPhysics(const std::string& path, Solver& solver, World& world) {
    const json preset = JsonFile::read(path);
    // As in loadMaterial, the warnings come out before any setting is applied.
    UnknownKeys::warnPhysics(preset, path);
    loadPhysicsFromJson(preset, solver, world);
}

void ConfigLoader::saveMaterial(const std::string& path, const ClothMaterial& material,
                                const std::string& name) {
    ordered_json root;
    root["version"] = "2.0";
    root["type"] = "material";
    root["name"] = name;
    root["density"] = material.density;
    ordered_json compliance;
    compliance["structural"] = material.structuralCompliance;
    compliance["shear"] = material.shearCompliance;
    compliance["bending"] = material.bendingCompliance;
    root["compliance"] = compliance;
    // dump throws before write is called if any value is not finite, so this call then leaves the
    // file alone.
    JsonFile::write(path, JsonFile::dump(root));
}

void ConfigLoader::savePhysics(const std::string& path, const Solver& solver, const World& world,
                               const std::string& name) {
    ordered_json root;
    root["version"] = "2.0";
    root["type"] = "physics";
    root["name"] = name;
    root["substeps"] = solver.substeps;
    root["iterations"] = solver.iterations;
    root["gravity"] = vectorToJson(world.gravity);
    root["collision"] = ordered_json{{"thickness", world.thickness}};
    ordered_json environment;
    environment["wind"] = vectorToJson(world.wind);
    environment["air_density"] = world.airDensity;
    root["environment"] = environment;
    JsonFile::write(path, JsonFile::dump(root));
}

}  // namespace Kavri
