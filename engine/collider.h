#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/collider_keys.h"
#include "engine/collider_travel.h"
#include "engine/particle.h"

namespace Kavri {

// Base of the collision shapes: friction, the pose and the pose before the last move. A moved
// collider does not jump: during the next update it travels from where the last update left
// it to its new pose, substep by substep, and its surface carries what it touches by friction.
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
    // The rotation the last move gave: absolute for a sphere or a mesh, a turn of the current
    // geometry for a plane or a capsule.
    const Quaterniond& getRotation() const { return rotation; }
    // The whole rotation since the collider was made, where it is now (also part-way through
    // an update): what a local anchor turns with.
    Quaterniond getOrientation() const;
    // Whether each move turns the shape as it is (plane, capsule) rather than giving it an
    // absolute rotation (sphere, mesh).
    virtual bool turnsByMoves() const { return false; }
    const Vector3d& getPreviousPosition() const { return previousPosition; }
    const Quaterniond& getPreviousRotation() const { return previousRotation; }
    const std::string& getName() const { return name; }
    void setName(const std::string& n) { name = n; }

    // Restores a saved pose history exactly (snapshots); not a move. A collider whose two
    // poses differ travels from the previous one in the next update; the turn of a plane's or
    // a capsule's geometry is not part of the history, so it is taken as already made.
    void setPose(const Vector3d& pos, const Quaterniond& rot, const Vector3d& prevPos,
                 const Quaterniond& prevRot);
    // Restores the whole rotation of a plane or a capsule (snapshots); the other kinds take it
    // from their pose.
    void setOrientation(const Quaterniond& q) { restOrientation = q; }

    // Keyed poses that the collider takes by itself before each update: null for none. The
    // shape as it is now, turned back by the whole orientation, is the one the keys' rotations
    // turn.
    void setKeys(std::shared_ptr<const ColliderKeys> keys);
    const std::shared_ptr<const ColliderKeys>& getKeys() const { return keys; }
    // Whether the collider moves by itself (keys, or a mesh's vertex source).
    virtual bool isAnimated() const { return keys != nullptr; }
    // What it moves by, for messages ("2 keys"); empty when it is not animated.
    virtual std::string describeAnimation() const;
    // Gives the collider its animated pose (and shape) at `time` as a move would: it travels
    // there over the next update. Nothing for a collider that is not animated.
    virtual void animateTo(double time);

    // The solver's side of a move. beginTravel before an update's substeps splits the way
    // from the rest pose to the current one into `substeps` parts; travelTo(k) puts the
    // collider at the end of part k before substep k runs; endTravel leaves it on its given
    // pose, at rest (also when the update stopped part-way).
    void beginTravel(int substeps, double substepLength);
    void travelTo(int substep);
    void endTravel();

protected:
    // Friction and position must be finite (std::invalid_argument).
    Collider(double friction, const Vector3d& position);

    // Moves the particle to the surface point p' and gives it the contact response: it leaves
    // with the surface's own motion over this substep, plus its motion relative to the
    // surface with the normal part kept and `friction` of the tangential part taken away.
    void respond(Particle& particle, const Vector3d& surfacePoint, const Vector3d& normal,
                 double dt) const;
    // The same response for a surface point that moves at `surfaceVelocity` over this substep.
    void respondMoving(Particle& particle, const Vector3d& surfacePoint, const Vector3d& normal,
                       double dt, const Vector3d& surfaceVelocity) const;

    // Keeps the shape that keyed orientations turn (plane, capsule).
    virtual void holdKeyedShape() {}
    // Puts that shape, turned by `orientation`, at `position` (plane, capsule).
    virtual void placeKeyedShape(const Vector3d& /*position*/, const Quaterniond& /*orientation*/) {
    }

    // Called when a travel begins, on the given pose: keep what is needed to come back to
    // the shape's geometry exactly.
    virtual void holdTravelEnd() {}
    // Whether the shape itself changed since the last update (a deformed mesh), so that it
    // travels even on an unchanged pose.
    virtual bool shapeChangedSinceRest() const { return false; }
    // Called once an update has left the collider at rest on its given pose and shape.
    virtual void comeToRest() {}
    // Puts the shape's geometry where the travel has got to; `position` and `rotation` are
    // already there. At the end of the travel the geometry held at its start comes back.
    virtual void followTravel() {}
    // Turns the geometry as a move with this rotation did (plane, capsule).
    void addTurn(const Quaterniond& moveRotation) { turnSinceRest = moveRotation * turnSinceRest; }
    const ColliderTravel& getTravel() const { return travel; }

    double friction = 0.5;
    Vector3d position = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    Vector3d previousPosition = Vector3d::Zero();
    Quaterniond previousRotation = Quaterniond::Identity();
    std::string name;

private:
    // How the surface turns over the travel: by the change of the absolute rotation, or for a
    // shape that each move turns, by all the moves' turns.
    Quaterniond travelTurn() const;
    // Puts the collider at `position` with the whole orientation `orientation` as a move does.
    void place(const Vector3d& position, const Quaterniond& orientation);

    // Where the last update (or the construction, or a restore) left the collider.
    Vector3d restPosition = Vector3d::Zero();
    Quaterniond restRotation = Quaterniond::Identity();
    Quaterniond turnSinceRest = Quaterniond::Identity();
    // Of a plane or a capsule: every turn up to the rest pose.
    Quaterniond restOrientation = Quaterniond::Identity();
    ColliderTravel travel;
    std::shared_ptr<const ColliderKeys> keys;
};

}  // namespace Kavri
