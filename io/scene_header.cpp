/*
 * Reads a scene file into a SceneHeader of plain strings and numbers, and never touches a solver
 * or world. read() checks the type tag first. It then hands the version, physics entry, shot, each
 * fabric and each collider to small readers, and each reader fills in a fallback for an absent key
 * instead of refusing it. summarise() builds collider summaries as formatted text, using
 * writeVector and memberOr to print vectors with two decimals.
 */
#include "io/scene_header.h"

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "io/alembic_vertex_source.h"
#include "io/config_loader.h"
#include "io/json_file.h"
#include "io/shot_json.h"
#include "io/unknown_keys.h"

namespace Kavri {

namespace {

// The file name without directory or extension, so "data/configs/materials/silk.json" gives
// "silk".
std::string stemOf(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

// An absent version reads as 1.0 and a number is taken as it is. A string such as "2.1" goes
// through std::stof, which throws for text that does not start with a number.
float readVersion(const json& root) {
    if (!root.contains("version")) {
        return 1.0f;
    }
    const json& version = root.at("version");
    if (version.is_number()) {
        return version.get<float>();
    }
    return std::stof(version.get<std::string>());
}

// A string names a preset file and is reported as it is; an inline object or any other value is
// reported as "custom".
std::string readPhysicsPreset(const json& root) {
    if (!root.contains("physics")) {
        return "default";
    }
    const json& physics = root.at("physics");
    return physics.is_string() ? physics.get<std::string>() : "custom";
}

SceneHeader::FabricInfo readFabric(const json& fabric) {
    SceneHeader::FabricInfo info;
    info.name = fabric.value("name", std::string("cloth"));
    info.type = fabric.value("type", std::string("grid"));
    // Only mesh fabrics get a source and only grid fabrics get counts; other types keep the
    // struct's zero defaults. Absent rows or cols read 0 here, whereas loadFabric builds 10.
    if (info.type == "mesh") {
        info.source = stemOf(fabric.value("path", std::string("unknown")));
    } else if (info.type == "grid") {
        info.rows = JsonFile::intOr(fabric, "rows", 0);
        info.cols = JsonFile::intOr(fabric, "cols", 0);
        info.spacing = fabric.value("spacing", 0.0f);
    }
    if (!fabric.contains("material")) {
        info.material = "default_material";
    } else if (fabric.at("material").is_string()) {
        info.material = stemOf(fabric.at("material").get<std::string>());
    } else {
        info.material = "custom_material";
    }
    // The mode is reported as written, so an unknown mode shows here even though readPin in the
    // loader ignores it.
    info.pin_mode = "none";
    if (fabric.contains("pins")) {
        info.pin_mode = fabric.at("pins").value("mode", std::string("none"));
    }
    if (fabric.contains("translation")) {
        info.translation = ConfigLoader::jsonToVector(fabric.at("translation"));
    }
    if (fabric.contains("rotation")) {
        info.rotation = JsonFile::toRotation(fabric.at("rotation"));
    }
    return info;
}

// Summary vectors are read element by element, so unlike the loader's vector rule they need
// at least three numbers.
void writeVector(std::ostringstream& out, const json& v) {
    // numberAt is asked for indices 0 to 2 only; any further elements are not printed.
    out << "(" << JsonFile::numberAt(v, 0) << ", " << JsonFile::numberAt(v, 1) << ", "
        << JsonFile::numberAt(v, 2) << ")";
}

// The value under `key`, or `fallback` when absent; by reference, never copied.
const json& memberOr(const json& object, const char* key, const json& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

std::string summarise(const json& collider, const std::string& type) {
    // These are static because memberOr hands back a reference to the fallback, and that reference
    // must outlive this call. The plane and capsule defaults match the ones loadCollider uses.
    static const json zero = json::array({0, 0, 0});
    static const json up = json::array({0, 1, 0});
    static const json capsuleEnd = json::array({0, 4, 0});
    std::ostringstream out;
    // Fixed with two decimals, so a sphere reads like "center: (0.00, 1.50, 0.00)  radius: 0.25".
    out << std::fixed << std::setprecision(2);
    if (type == "sphere") {
        const json& center = memberOr(collider, "center", zero);
        // An absent radius shows 0.00, while loadCollider builds a radius of 1.0.
        const double radius = collider.value("radius", 0.0);
        out << "center: ";
        writeVector(out, center);
        out << "  radius: " << radius;
    } else if (type == "plane") {
        const json& origin = memberOr(collider, "origin", zero);
        const json& normal = memberOr(collider, "normal", up);
        out << "origin: ";
        writeVector(out, origin);
        out << "  normal: ";
        writeVector(out, normal);
    } else if (type == "capsule") {
        const json& start = memberOr(collider, "start", zero);
        const json& end = memberOr(collider, "end", capsuleEnd);
        const double radius = collider.value("radius", 0.0);
        out << "start: ";
        writeVector(out, start);
        out << "  end: ";
        writeVector(out, end);
        out << "  radius: " << radius;
    } else if (type == "mesh") {
        out << "path: " << collider.value("path", std::string());
        if (const auto object = collider.find("object");
            object != collider.end() && object->is_string()) {
            out << "  object: " << object->get<std::string>();
        }
    }
    // The header names what moves by itself; it opens no archive to say more.
    std::string motion;
    if (type == "mesh" && isAlembicPath(collider.value("path", std::string()))) {
        motion = "Alembic archive";
    }
    if (const auto keys = collider.find("keys"); keys != collider.end() && keys->is_array()) {
        // Example: an Alembic mesh with a three-element "keys" array gives "Alembic archive, 3
        // keys"; keys without an archive give "1 key" or "3 keys".
        motion += (motion.empty() ? "" : ", ") + std::to_string(keys->size()) +
                  (keys->size() == 1 ? " key" : " keys");
    }
    if (!motion.empty()) {
        out << "  animated: " << motion;
    }
    return out.str();
}

SceneHeader::ColliderInfo readCollider(const json& collider) {
    SceneHeader::ColliderInfo info;
    info.name = collider.value("name", std::string("unknown"));
    info.type = collider.value("type", std::string("unknown"));
    // A type that none of the branches knows yields only the motion part, or an empty summary.
    info.summary = summarise(collider, info.type);
    return info;
}

}  // namespace

SceneHeader SceneHeader::read(const std::string& path) {
    json root = JsonFile::read(path);
    // The inserting subscript turns a null root into an object and refuses other non-objects.
    if (root["type"] != "scene") {
        throw std::invalid_argument("The given JSON is not a valid scene.");
    }
    UnknownKeys::warnScene(root, path);
    SceneHeader header;
    header.version = readVersion(root);
    header.name = root.value("name", std::string("Untitled Scene"));
    header.physics_preset = readPhysicsPreset(root);
    if (const auto shot = ShotJson::read(root)) {
        header.shot = ShotJson::summary(*shot);
    }
    // at() throws when "fabrics" is absent, so that key is required, while "colliders" is
    // optional.
    for (const json& fabric : root.at("fabrics")) {
        header.fabrics.push_back(readFabric(fabric));
    }
    if (root.contains("colliders")) {
        for (const json& collider : root.at("colliders")) {
            header.colliders.push_back(readCollider(collider));
        }
    }
    return header;
}

}  // namespace Kavri
