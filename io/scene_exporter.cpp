/*
 * Saves a running world as a version "2.0" scene JSON: physics and environment settings, the
 * optional shot, then one entry per fabric and per collider in the world's order. ordered_json
 * keeps keys in insertion order, so the file reads in the order written here. The whole document
 * is built and serialised before JsonFile::write replaces the file, so an empty cloth, a cloth
 * without material or an empty collider throws before the file is touched.
 */
#include "io/scene_exporter.h"

#include <stdexcept>

#include "engine/capsule_collider.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"
#include "io/alembic_vertex_source.h"
#include "io/collider_keys_json.h"
#include "io/config_loader.h"
#include "io/mesh_units.h"
#include "io/shot_json.h"

namespace Kavri {

namespace {

ordered_json vectorJson(const Vector3d& v) {
    return ordered_json::array({v.x(), v.y(), v.z()});
}

// Stored as x, y, z, w, the order JsonFile::toRotation reads back.
ordered_json rotationJson(const Quaterniond& q) {
    return ordered_json::array({q.x(), q.y(), q.z(), q.w()});
}

ordered_json materialJson(const ClothMaterial& material) {
    ordered_json compliance;
    compliance["structural"] = material.structuralCompliance;
    compliance["shear"] = material.shearCompliance;
    compliance["bending"] = material.bendingCompliance;
    ordered_json entry;
    entry["density"] = material.density;
    entry["compliance"] = compliance;
    return entry;
}

ordered_json pinsJson(const Pin& pin) {
    ordered_json entry;
    entry["compliance"] = pin.compliance;
    entry["threshold"] = pin.threshold;
    // Any mode other than TOP_CORNERS is written as "by_height"; saveFabrics never calls this for
    // NONE.
    entry["mode"] = pin.mode == PinMode::TOP_CORNERS ? "top_corners" : "by_height";
    // A pin attached to nothing leaves the key out.
    if (!pin.attachTo.empty()) {
        entry["attach_to"] = pin.attachTo;
    }
    return entry;
}

// The kind's keys of a collider, found by its dynamic type; none for another kind. A keyed
// collider's shape is the one its keys turn, so that the scene reloads to the same run.
void addShapeKeys(ordered_json& entry, const Collider& collider) {
    // A collider of none of these four types gets no "type" or shape keys, only the friction, name
    // and keys that saveColliders adds.
    const bool keyed = collider.getKeys() != nullptr;
    if (const auto* plane = dynamic_cast<const PlaneCollider*>(&collider)) {
        entry["type"] = "plane";
        entry["origin"] = vectorJson(plane->getOrigin());
        entry["normal"] = vectorJson(keyed ? plane->getKeyedNormal() : plane->getNormal());
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&collider)) {
        entry["type"] = "sphere";
        entry["center"] = vectorJson(sphere->getCenter());
        entry["radius"] = sphere->getRadius();
    } else if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(&collider)) {
        entry["type"] = "capsule";
        entry["start"] = vectorJson(keyed ? capsule->getKeyedStart() : capsule->getStart());
        entry["end"] = vectorJson(keyed ? capsule->getKeyedEnd() : capsule->getEnd());
        entry["radius"] = capsule->getRadius();
    } else if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        entry["type"] = "mesh";
        entry["path"] = mesh->getMeshPath();
        const auto* archive =
            dynamic_cast<const AlembicVertexSource*>(mesh->getVertexSource().get());
        if (archive && !archive->getObject().empty()) {
            entry["object"] = archive->getObject();
        }
        MeshUnits::writeScale(entry, mesh->getMeshScale());
    }
}

}  // namespace

void SceneExporter::saveScene(const std::string& path, const std::string& name, Solver& solver,
                              World& world) {
    ordered_json root;
    root["version"] = "2.0";
    root["type"] = "scene";
    root["name"] = name;
    ordered_json physics;
    physics["substeps"] = ShotJson::savedSubsteps(solver, world);
    physics["iterations"] = solver.iterations;
    physics["gravity"] = ConfigLoader::vectorToJson(world.gravity);
    physics["collision"] = ordered_json{{"thickness", world.thickness}};
    ordered_json environment;
    environment["wind"] = ConfigLoader::vectorToJson(world.wind);
    environment["air_density"] = world.airDensity;
    physics["environment"] = environment;
    root["physics"] = physics;
    // A world without a shot writes no "shot" key.
    if (world.shot) {
        root["shot"] = ShotJson::write(*world.shot);
    }
    saveFabrics(root, world.cloths);
    saveColliders(root, world.colliders);
    // Serialised before the file is opened: a failure here leaves an existing file intact.
    JsonFile::write(path, JsonFile::dump(root));
}

void SceneExporter::saveFabrics(ordered_json& root,
                                const std::vector<std::shared_ptr<Cloth>>& cloths) {
    // Assigning a fresh array means a world without cloths still saves "fabrics": [], and a second
    // call does not append to an earlier list.
    root["fabrics"] = ordered_json::array();
    for (const auto& cloth : cloths) {
        // A null pointer or a missing material throws before any file work, naming the cloth where
        // there is one.
        if (!cloth) {
            throw std::invalid_argument("SceneExporter: the world holds an empty cloth");
        }
        if (!cloth->material) {
            throw std::invalid_argument("SceneExporter: cloth " + cloth->name + " has no material");
        }
        ordered_json entry;
        entry["name"] = cloth->name;
        // A grid cloth saves the parameters it was generated from; any other topology is saved as
        // a mesh, by its source path and scale.
        if (cloth->topology == ClothTopology::GRID) {
            entry["type"] = "grid";
            entry["rows"] = cloth->rows;
            entry["cols"] = cloth->cols;
            entry["spacing"] = cloth->spacing;
        } else {
            entry["type"] = "mesh";
            entry["path"] = cloth->source;
            MeshUnits::writeScale(entry, cloth->scale);
        }
        entry["material"] = materialJson(*cloth->material);
        // A cloth with PinMode::NONE gets no "pins" key at all.
        if (cloth->pin.mode != PinMode::NONE) {
            entry["pins"] = pinsJson(cloth->pin);
        }
        entry["translation"] = vectorJson(cloth->translation);
        entry["rotation"] = rotationJson(cloth->rotation);
        root["fabrics"].push_back(entry);
    }
}

void SceneExporter::saveColliders(ordered_json& root,
                                  const std::vector<std::shared_ptr<Collider>>& colliders) {
    // As with fabrics, the array is replaced, so a world without colliders saves "colliders": [].
    root["colliders"] = ordered_json::array();
    for (const auto& collider : colliders) {
        if (!collider) {
            throw std::invalid_argument("SceneExporter: the world holds an empty collider");
        }
        ordered_json entry;
        // The shape keys go first, so "type" leads each entry; friction, name and keys follow.
        addShapeKeys(entry, *collider);
        entry["friction"] = collider->getFriction();
        entry["name"] = collider->getName();
        // Only a collider with keys gets a "keys" entry, in the form ColliderKeysJson writes.
        if (const auto& keys = collider->getKeys()) {
            entry["keys"] = ColliderKeysJson::write(*keys);
        }
        root["colliders"].push_back(entry);
    }
}

}  // namespace Kavri
