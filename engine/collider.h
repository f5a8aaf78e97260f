#pragma once

#include <string>
#include <vector>

#include "engine/particle.h"

namespace Kavri {

// Base of the collision shapes: friction, the pose and the pose before the last move, from
// which the shapes derive the surface velocity of their contact response.
class Collider {
public:
    virtual ~Collider() = default;
    virtual void resolve(std::vector<Particle>& particles, double dt, double thickness) = 0;
    virtual void transform(const Vector3d& position, const Quaterniond& rotation);

    Vector3d getLinearVelocity(double dt) const;
    Vector3d getAngularVelocity(double dt) const;
    Vector3d getVelocityAtPoint(const Vector3d& point, double dt) const;

    double getFriction() const { return friction; }
    void setFriction(double f) { friction = f; }
    const Vector3d& getPosition() const { return position; }
    const Quaterniond& getRotation() const { return rotation; }
    const Vector3d& getPreviousPosition() const { return previousPosition; }
    const Quaterniond& getPreviousRotation() const { return previousRotation; }
    const std::string& getName() const { return name; }
    void setName(const std::string& n) { name = n; }

    // Restores a saved pose history exactly (snapshots); not a move.
    void setPose(const Vector3d& pos, const Quaterniond& rot, const Vector3d& prevPos,
                 const Quaterniond& prevRot);

protected:
    // Friction and position must be finite (std::invalid_argument).
    Collider(double friction, const Vector3d& position);

    // Moves the particle to the surface point p' and gives it the contact response: its
    // velocity relative to the surface keeps the normal part and loses `friction` of the
    // tangential part. v and omega are the collider's velocities for this resolve call.
    void respond(Particle& particle, const Vector3d& surfacePoint, const Vector3d& normal,
                 const Vector3d& v, const Vector3d& omega, double dt) const;

    double friction = 0.5;
    Vector3d position = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    Vector3d previousPosition = Vector3d::Zero();
    Quaterniond previousRotation = Quaterniond::Identity();
    std::string name;
};

}  // namespace Kavri
