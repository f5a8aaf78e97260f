/*
 * Each public warn function walks one parsed preset or scene top-down and reports every member
 * whose name is not in that object's key list. checkObject compares each key against its list with
 * std::find, and warnKey builds the warning. The "where" text names the object's position, built
 * up by inside and checkList: for example, a scene collider's key entry is reported at
 * "colliders[2].keys[0]". Only objects are descended into. A member of the wrong JSON type is
 * skipped without a word, so the warnings never overlap with the errors the readers raise.
 */
#include "io/unknown_keys.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "io/logger.h"
#include "io/nearest_key.h"

namespace Kavri::UnknownKeys {

namespace {

using Keys = std::span<const std::string_view>;

// Every key the readers take, and every key the writers write, object by object.
constexpr std::array<std::string_view, 5> kMaterialKeys{"version", "type", "name", "density",
                                                        "compliance"};
// Members of a material's "compliance" object.
constexpr std::array<std::string_view, 3> kComplianceKeys{"structural", "shear", "bending"};
constexpr std::array<std::string_view, 8> kPhysicsKeys{
    "version", "type", "name", "substeps", "iterations", "gravity", "collision", "environment"};
// Members of a physics preset's "collision" object, and below that its "environment" object.
constexpr std::array<std::string_view, 1> kCollisionKeys{"thickness"};
constexpr std::array<std::string_view, 2> kEnvironmentKeys{"wind", "air_density"};
constexpr std::array<std::string_view, 7> kSceneKeys{"version", "type",    "name",     "physics",
                                                     "shot",    "fabrics", "colliders"};
// Members of a scene's "shot" object.
constexpr std::array<std::string_view, 4> kShotKeys{"fps", "start", "end", "preroll"};
constexpr std::array<std::string_view, 11> kFabricKeys{
    "name",  "type",     "rows", "cols",        "spacing", "path",
    "scale", "material", "pins", "translation", "rotation"};
// Members of a fabric's "pins" object.
constexpr std::array<std::string_view, 4> kPinKeys{"compliance", "threshold", "mode", "attach_to"};
// One list for every kind: a key of another kind is ignored, not misspelt.
constexpr std::array<std::string_view, 13> kColliderKeys{
    "type", "origin",   "normal", "center", "start", "end", "radius",
    "path", "friction", "name",   "object", "scale", "keys"};
// Members of each element of a collider's "keys" list.
constexpr std::array<std::string_view, 3> kColliderKeyKeys{"time", "position", "rotation"};

// Joins a position path: ("", "compliance") gives "compliance", and ("physics", "collision") gives
// "physics.collision".
std::string inside(const std::string& where, const std::string& member) {
    return where.empty() ? member : where + "." + member;
}

// Builds one line such as: unknown key "densty" at fabrics[0].material in scene.json, ignored. A "
// (did you mean ...)" hint follows only when nearestKey returns a key from the same list.
void warnKey(const std::string& key, Keys known, const std::string& where,
             const std::string& file) {
    // Quoted and escaped as JSON writes it, so a key holding quotes or line breaks stays one
    // readable line.
    std::string message =
        "unknown key " + json(key).dump(-1, ' ', false, json::error_handler_t::replace);
    // Top-level keys have an empty position, so they get no " at" part.
    if (!where.empty()) {
        message += " at " + where;
    }
    message += " in " + file + ", ignored";
    if (const auto nearest = nearestKey(key, known)) {
        message += " (did you mean \"" + std::string(*nearest) + "\"?)";
    }
    Logger::warn(message);
}

void checkObject(const json& object, Keys known, const std::string& where,
                 const std::string& file) {
    // One warning per unknown member, in the order items() yields them; the member's value is
    // never looked at.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            warnKey(key, known, where, file);
        }
    }
}

// The member `key` of `object` when it is an object itself.
const json* memberObject(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// A preset object the reader takes: an object whose "type", when present, names its kind.
bool isPreset(const json& value, const char* kind) {
    if (!value.is_object()) {
        return false;
    }
    // A "type" of any other value, including a non-string one, makes the object another kind, so
    // none of its keys are checked.
    const auto type = value.find("type");
    return type == value.end() || *type == kind;
}

void checkMaterial(const json& material, const std::string& where, const std::string& file) {
    if (!isPreset(material, "material")) {
        return;
    }
    checkObject(material, kMaterialKeys, where, file);
    if (const json* compliance = memberObject(material, "compliance")) {
        checkObject(*compliance, kComplianceKeys, inside(where, "compliance"), file);
    }
}

void checkPhysics(const json& physics, const std::string& where, const std::string& file) {
    if (!isPreset(physics, "physics")) {
        return;
    }
    checkObject(physics, kPhysicsKeys, where, file);
    // A "collision" or "environment" member that is not an object is not looked into.
    if (const json* collision = memberObject(physics, "collision")) {
        checkObject(*collision, kCollisionKeys, inside(where, "collision"), file);
    }
    if (const json* environment = memberObject(physics, "environment")) {
        checkObject(*environment, kEnvironmentKeys, inside(where, "environment"), file);
    }
}

void checkFabric(const json& fabric, const std::string& where, const std::string& file) {
    checkObject(fabric, kFabricKeys, where, file);
    // A material given as anything other than an object is not checked here.
    if (const json* material = memberObject(fabric, "material")) {
        checkMaterial(*material, inside(where, "material"), file);
    }
    if (const json* pins = memberObject(fabric, "pins")) {
        checkObject(*pins, kPinKeys, inside(where, "pins"), file);
    }
}

// The elements of a scene list as the readers take them: an array's in order, an object's
// member values; an element that is not an object is the readers' error, not a key's.
template <typename Check>
void checkList(const json& scene, const char* key, const std::string& file, Check check) {
    const auto list = scene.find(key);
    if (list == scene.end()) {
        return;
    }
    if (list->is_array()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].is_object()) {
                // Array elements are labelled by index, e.g. "fabrics[3]"; elements that are not
                // objects are skipped, but their indices still count.
                check((*list)[i], std::string(key) + "[" + std::to_string(i) + "]", file);
            }
        }
    } else if (list->is_object()) {
        for (const auto& [name, element] : list->items()) {
            if (element.is_object()) {
                // Object members are labelled by name, e.g. "fabrics.shirt".
                check(element, std::string(key) + "." + name, file);
            }
        }
    }
}

}  // namespace

void warnMaterial(const json& preset, const std::string& file) {
    checkMaterial(preset, "", file);
}

void warnPhysics(const json& preset, const std::string& file) {
    checkPhysics(preset, "", file);
}

void warnScene(const json& scene, const std::string& file) {
    // Unlike materials and physics presets, a scene needs an explicit "type" equal to "scene";
    // without it, nothing is checked at all.
    if (!isPreset(scene, "scene") || !scene.contains("type")) {
        return;
    }
    checkObject(scene, kSceneKeys, "", file);
    if (const json* physics = memberObject(scene, "physics")) {
        checkPhysics(*physics, "physics", file);
    }
    if (const json* shot = memberObject(scene, "shot")) {
        checkObject(*shot, kShotKeys, "shot", file);
    }
    checkList(scene, "fabrics", file, checkFabric);
    checkList(scene, "colliders", file,
              [](const json& collider, const std::string& where, const std::string& name) {
                  checkObject(collider, kColliderKeys, where, name);
                  // A collider's "keys" list is walked with the same array-or-object rules. Its
                  // label is joined onto the collider's own, so a key sits at
                  // "colliders[1].keys[0]" rather than just "keys[0]".
                  checkList(collider, "keys", name,
                            [&](const json& key, const std::string& at, const std::string& f) {
                                checkObject(key, kColliderKeyKeys, inside(where, at), f);
                            });
              });
}

}  // namespace Kavri::UnknownKeys
