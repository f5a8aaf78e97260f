#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/collider.h"
#include "engine/force.h"
#include "engine/mesh_scale.h"
#include "engine/shot.h"
#include "engine/vector_types.h"

namespace Kavri {

class Cloth;

// The scene the solver steps: cloths, colliders and forces in insertion order, and the
// settings that presets, scenes and snapshots store.
class World {
public:
    // Throw std::invalid_argument for an empty handle: nothing null ever reaches a step.
    void addCloth(std::shared_ptr<Cloth> cloth);
    void addCollider(std::shared_ptr<Collider> collider);
    void addForce(std::shared_ptr<Force> force);
    // Index past the end: nothing. A pose that is not finite, or a collider that follows its
    // own animation (keys, a vertex source), which would override the move at the next
    // update: std::invalid_argument, changing nothing.
    void moveCollider(std::size_t index, const Vector3d& position, const Quaterniond& rotation);
    // New own-frame vertices for mesh collider `index` (see MeshCollider::deform). Throws
    // std::out_of_range for an index past the end and std::invalid_argument for a collider
    // that is not a mesh or that follows its own animation, changing nothing.
    void deformCollider(std::size_t index, const std::vector<Vector3d>& vertices);
    void clear();

    void addPlaneCollider(const Vector3d& origin, const Vector3d& normal, double friction,
                          const std::string& name);
    void addSphereCollider(const Vector3d& center, double radius, double friction,
                           const std::string& name);
    // End points first, then the radius (unlike the capsule's constructor).
    void addCapsuleCollider(Vector3d start, Vector3d end, double radius, double friction,
                            const std::string& name);
    // The OBJ file's positions times `scale` (see mesh_scale.h).
    void addMeshCollider(const std::string& path, double friction, const std::string& name,
                         double scale = kUnscaled);

    // The settings must be finite (std::invalid_argument); any finite value is kept as given.
    void setGravity(const Vector3d& g);
    void setWind(const Vector3d& w);
    void setAirDensity(double d);
    void setThickness(double t);
    const Vector3d& getGravity() const { return gravity; }
    const Vector3d& getWind() const { return wind; }
    double getAirDensity() const { return airDensity; }
    double getThickness() const { return thickness; }
    // The shot the world runs on, or none (std::invalid_argument for one that is not valid,
    // changing nothing). A setting like the others: clear keeps it.
    void setShot(const std::optional<Shot>& s);
    const std::optional<Shot>& getShot() const { return shot; }
    // The time animated colliders take their pose at when the clock reads `time`.
    double animationTime(double time) const { return shot ? shot->poseTime(time) : time; }
    const std::vector<std::shared_ptr<Cloth>>& getCloths() const { return cloths; }
    const std::vector<std::shared_ptr<Collider>>& getColliders() const { return colliders; }
    const std::vector<std::shared_ptr<Force>>& getForces() const { return forces; }

    std::vector<std::shared_ptr<Cloth>> cloths;
    std::vector<std::shared_ptr<Collider>> colliders;
    std::vector<std::shared_ptr<Force>> forces;
    Vector3d gravity{0.0, -9.81, 0.0};
    Vector3d wind = Vector3d::Zero();  // calm until a script, preset, scene or snapshot sets it
    double airDensity = 0.1;
    double thickness = 0.02;
    std::optional<Shot> shot;  // none: the clock sums the frame times, as it always has
};

}  // namespace Kavri
