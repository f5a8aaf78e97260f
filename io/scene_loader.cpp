/*
 * Turns a scene file into solver and world contents. loadScene first refuses the file on
 * whole-file checks (type tag, grid counts, shot, pin targets) before any change. It then applies
 * the physics entry, then the shot, then builds each fabric through loadFabric and each collider
 * through loadCollider. loadFabric reads every key and loads any mesh file before calling
 * ClothMesh, so a fabric that fails on a key or its mesh file puts nothing into the solver.
 * Entries built before a failing one stay. getSceneHeader only reads.
 */
#include "io/scene_loader.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/cloth_mesh.h"
#include "engine/mesh_collider.h"
#include "engine/obj_loader.h"
#include "io/alembic_vertex_source.h"
#include "io/collider_keys_json.h"
#include "io/config_loader.h"
#include "io/mesh_units.h"
#include "io/missed_animation.h"
#include "io/pin_attachments.h"
#include "io/shot_json.h"
#include "io/unknown_keys.h"

namespace Kavri {

namespace {

// Used when a fabric has no "material" key.
const char* const kDefaultMaterialPath = "data/configs/materials/silk.json";

void loadMaterialEntry(const json& fabric, ClothMaterial& material) {
    if (!fabric.contains("material")) {
        ConfigLoader::loadMaterial(kDefaultMaterialPath, material);
        return;
    }
    const json& entry = fabric.at("material");
    // A string is a material file path, and an object is the material written inline.
    if (entry.is_string()) {
        ConfigLoader::loadMaterial(entry.get<std::string>(), material);
    } else if (entry.is_object()) {
        ConfigLoader::loadMaterialFromJson(entry, material);
    }
    // Any other value keeps the material as it was created.
}

// The pin a fabric asks for, or nothing when its mode is none of the known ones.
bool readPin(const json& fabric, Pin& pin) {
    if (!fabric.contains("pins")) {
        return false;
    }
    const json& pins = fabric.at("pins");
    const std::string mode = pins.value("mode", std::string("none"));
    // Compliance defaults to 0 and the threshold to 0.1 when the pins entry omits them; an absent
    // attach_to leaves the target empty.
    const double compliance = pins.value("compliance", 0.0);
    const double threshold = pins.value("threshold", 0.1);
    const std::string attachTo = pins.value("attach_to", std::string());
    if (mode == "top_corners") {
        pin = Pin{PinMode::TOP_CORNERS, compliance, threshold, attachTo};
        return true;
    }
    if (mode == "by_height") {
        pin = Pin{PinMode::BY_HEIGHT, compliance, threshold, attachTo};
        return true;
    }
    // Unknown modes, "none" included, return false, so loadFabric leaves cloth.pin as it was.
    return false;
}

// A grid count that no int holds refuses the whole file before anything is applied, rather
// than after the physics and the fabrics before it.
void requireGridCountsInRange(const json& root) {
    const auto fabrics = root.find("fabrics");
    if (fabrics == root.end()) {
        return;
    }
    for (const json& fabric : *fabrics) {
        // Non-object entries are skipped here, since this check only looks at grid counts.
        if (!fabric.is_object()) {
            continue;
        }
        const auto type = fabric.find("type");
        // A fabric without "type" counts as a grid, because loadFabric defaults it to "grid".
        if (type != fabric.end() && *type != "grid") {
            continue;
        }
        for (const char* key : {"rows", "cols"}) {
            if (const auto count = fabric.find(key); count != fabric.end()) {
                JsonFile::requireIntRange(*count, key);
            }
        }
    }
}

}  // namespace

namespace {

// A mesh collider made of an Alembic archive's mesh as it is at time 0, whose vertices then
// follow the archive (on its samples, for a world on a shot's clock).
std::shared_ptr<MeshCollider> alembicMesh(const std::string& path, const std::string& object,
                                          double friction, const std::string& name, double scale,
                                          bool onSamples) {
    auto source = std::make_shared<AlembicVertexSource>(path, object, scale);
    source->readOnSamples(onSamples);
    std::vector<Vector3d> vertices;
    source->verticesAt(0.0, vertices);
    MeshUnits::warnIfOversized(vertices, path);
    const auto& faces = source->mesh().triangles();
    // The archive's triangles are copied into the std::array<int, 3> form that MeshCollider's
    // constructor takes.
    std::vector<std::array<int, 3>> triangles(faces.begin(), faces.end());
    auto mesh = std::make_shared<MeshCollider>(vertices, triangles, friction);
    mesh->setMeshPath(path);
    mesh->setMeshScale(scale);
    mesh->setName(name);
    mesh->setVertexSource(std::move(source));
    return mesh;
}

}  // namespace

void SceneLoader::loadScene(const std::string& path, Solver& solver, World& world) {
    json root = JsonFile::read(path);
    // The inserting subscript turns a null root into an object and refuses other non-objects.
    if (root["type"] != "scene") {
        throw std::invalid_argument("The given JSON is not a valid scene.");
    }
    UnknownKeys::warnScene(root, path);
    requireGridCountsInRange(root);
    // Refused before anything is applied, as a bad grid count is.
    const std::optional<Shot> shot = ShotJson::read(root);
    PinAttachments::requireKnownTargets(root);
    // The physics entry goes in before the shot because ShotJson::apply takes solver.substeps as
    // the count per 1/60 s. The preset's substeps must already be in place when that count is
    // converted to a count per frame.
    if (root.contains("physics")) {
        const json& physics = root.at("physics");
        // A string is a preset file path, an object holds inline settings, and any other value
        // changes nothing.
        if (physics.is_string()) {
            ConfigLoader::loadPhysics(physics.get<std::string>(), solver, world);
        } else if (physics.is_object()) {
            ConfigLoader::loadPhysicsFromJson(physics, solver, world);
        }
    }
    if (shot) {
        ShotJson::apply(*shot, solver, world);
    }
    for (const json& fabric : root.at("fabrics")) {
        const std::string name = fabric.value("name", std::string("cloth"));
        // Placeholder parameters. loadFabric replaces them from the fabric's material entry,
        // unless that entry is present but neither a string nor an object.
        auto material = std::make_shared<ClothMaterial>(0.1, 1e-6, 1e-6, 0.01);
        auto cloth = std::make_shared<Cloth>(name, material);
        loadFabric(fabric, *cloth, solver);
        // Added only after loadFabric returns, so a fabric that throws is never added to the
        // world; fabrics before it stay.
        world.addCloth(cloth);
    }
    // Colliders already in the world are counted, so this file's colliders start at this index.
    const std::size_t firstCollider = world.colliders.size();
    if (root.contains("colliders")) {
        for (const json& collider : root.at("colliders")) {
            loadCollider(collider, world);
            // An animated collider starts where its animation has it at the solver's time,
            // at rest there.
            Collider& added = *world.colliders.back();
            if (added.isAnimated()) {
                // With a shot, solver.time already holds the clock that ShotJson::apply set.
                added.animateTo(world.animationTime(solver.time));
                added.endTravel();
            }
        }
    }
    MissedAnimation::warn(world, firstCollider, solver.time);
}

void SceneLoader::loadFabric(const json& fabric, Cloth& cloth, Solver& solver) {
    const std::string type = fabric.value("type", std::string("grid"));
    const std::string name = fabric.value("name", std::string("default"));
    // A cloth without a material throws before anything is changed, its name included.
    if (!cloth.material) {
        throw std::invalid_argument("SceneLoader: the cloth has no material");
    }
    loadMaterialEntry(fabric, *cloth.material);
    cloth.setName(name);

    Vector3d translation = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    if (fabric.contains("translation")) {
        translation = ConfigLoader::jsonToVector(fabric.at("translation"));
    }
    if (fabric.contains("rotation")) {
        rotation = JsonFile::toRotation(fabric.at("rotation"));
    }

    // Everything the fabric asks for is read, and a mesh file loaded, before the solver
    // changes: a bad key must not leave particles behind that belong to no cloth.
    const bool grid = type == "grid";
    const bool mesh = type == "mesh";
    // Defaults for a grid fabric that omits its counts or spacing: 10 by 10 at 0.1 apart.
    int rows = 10;
    int cols = 10;
    double spacing = 0.1;
    std::string meshPath;
    double meshScale = kUnscaled;
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    if (grid) {
        rows = JsonFile::intOr(fabric, "rows", 10);
        cols = JsonFile::intOr(fabric, "cols", 10);
        spacing = fabric.value("spacing", 0.1);
    } else if (mesh) {
        meshPath = fabric.value("path", std::string());
        meshScale = MeshUnits::readScale(fabric, "fabric \"" + name + "\"");
        // A failed OBJ load throws here, before the builder touches the solver.
        if (!OBJLoader::load(meshPath, vertices, indices)) {
            throw std::runtime_error("SceneLoader: could not load OBJ: " + meshPath);
        }
        // Positions are scaled before the size check, so warnIfOversized sees the mesh as it will
        // be built.
        scalePositions(vertices, meshScale);
        MeshUnits::warnIfOversized(vertices, meshPath);
    }
    Pin pin;
    const bool pinned = readPin(fabric, pin);

    // A type other than grid or mesh builds no geometry and raises nothing; only the material,
    // name and pin apply.
    ClothMesh builder;
    if (grid) {
        builder.initGrid(rows, cols, spacing, cloth, solver, translation, rotation);
    } else if (mesh) {
        builder.buildFromMesh(vertices, indices, cloth, solver, meshPath, translation, rotation);
        // Only mesh cloths record a scale; grid cloths keep theirs.
        cloth.scale = meshScale;
    }
    if (pinned) {
        cloth.pin = pin;
    }
}

void SceneLoader::loadCollider(const json& collider, World& world) {
    // Read first: a collider with bad keys is not added.
    const auto keys =
        collider.contains("keys") ? ColliderKeysJson::read(collider.at("keys")) : nullptr;
    // An entry without "type" is built as a plane. Friction defaults to 0.2 and radii default to
    // 1.0.
    const std::string type = collider.value("type", std::string("plane"));
    const double friction = collider.value("friction", 0.2);
    const std::string name = collider.value("name", std::string());
    auto vectorOr = [&](const char* key, const Vector3d& fallback) {
        return collider.contains(key) ? ConfigLoader::jsonToVector(collider.at(key)) : fallback;
    };
    if (type == "plane") {
        const Vector3d origin = vectorOr("origin", Vector3d::Zero());
        const Vector3d normal = vectorOr("normal", Vector3d(0.0, 1.0, 0.0));
        world.addPlaneCollider(origin, normal, friction, name);
    } else if (type == "sphere") {
        const Vector3d center = vectorOr("center", Vector3d::Zero());
        const double radius = collider.value("radius", 1.0);
        world.addSphereCollider(center, radius, friction, name);
    } else if (type == "capsule") {
        const Vector3d start = vectorOr("start", Vector3d::Zero());
        const Vector3d end = vectorOr("end", Vector3d(0.0, 4.0, 0.0));
        const double radius = collider.value("radius", 1.0);
        world.addCapsuleCollider(start, end, radius, friction, name);
    } else if (type == "mesh") {
        const std::string path = collider.value("path", std::string());
        const std::string object = collider.value("object", std::string());
        const double scale = MeshUnits::readScale(collider, "collider \"" + name + "\"");
        // Whether the path is an Alembic archive decides the branch, and "object" is accepted only
        // for an archive.
        if (isAlembicPath(path)) {
            world.addCollider(
                alembicMesh(path, object, friction, name, scale, world.shot.has_value()));
        } else if (!object.empty()) {
            throw std::invalid_argument(
                "SceneLoader: \"object\" picks a mesh of an Alembic "
                "archive, and " +
                path + " is not one");
        } else {
            world.addMeshCollider(path, friction, name, scale);
            // Relies on addMeshCollider having appended a MeshCollider as the last collider.
            const auto& added = static_cast<const MeshCollider&>(*world.colliders.back());
            MeshUnits::warnIfOversized(added.getLocalVertices(), path);
        }
    } else {
        // An unknown type throws after the keys are read but before anything is added.
        throw std::invalid_argument("Unknown collider " + type);
    }
    if (keys) {
        // back() is the collider this call just added.
        world.colliders.back()->setKeys(keys);
    }
}

// Delegates to SceneHeader::read, which builds nothing.
SceneHeader SceneLoader::getSceneHeader(const std::string& path) {
    return SceneHeader::read(path);
}

}  // namespace Kavri
