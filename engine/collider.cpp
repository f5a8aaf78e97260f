/*
 * Implements the collider's pose history, its travel over an update and its contact response. A
 * move (transform, or place for keyed poses) shifts the current pose into the previous one.
 * beginTravel then splits the way from the rest pose to the current one through ColliderTravel,
 * travelTo steps it per substep, and endTravel makes the given pose previous, rest and current at
 * once. Velocities come from the current and previous poses, and respond uses the travel's own
 * velocity while it moves. For shapes that turn by moves, turnSinceRest gathers each move's turn
 * until endTravel folds it into restOrientation.
 */
#include "engine/collider.h"

#include <limits>

#include "engine/finite.h"

namespace Kavri {

namespace {

// At or below this step the pose history gives zero velocities (no surface motion).
constexpr double kMinPoseStep = 1e-6;

}  // namespace

// Previous and rest positions start at the given position, so the first update sees no motion.
Collider::Collider(double friction, const Vector3d& position)
    : friction(friction), position(position), previousPosition(position), restPosition(position) {
    requireFinite(friction, "Collider", "friction");
    requireFinite(position, "Collider", "position");
}

// restPosition is left alone, so several moves before one update all travel from the same rest
// pose.
void Collider::transform(const Vector3d& newPosition, const Quaterniond& newRotation) {
    previousPosition = position;
    previousRotation = rotation;
    position = newPosition;
    rotation = newRotation;
}

void Collider::setPose(const Vector3d& pos, const Quaterniond& rot, const Vector3d& prevPos,
                       const Quaterniond& prevRot) {
    position = pos;
    rotation = rot;
    previousPosition = prevPos;
    previousRotation = prevRot;
    // Rest takes the previous pose, so a history whose two poses differ travels in the next
    // update; turnSinceRest is cleared and any travel stopped.
    restPosition = prevPos;
    restRotation = prevRot;
    turnSinceRest = Quaterniond::Identity();
    travel.stop();
}

void Collider::setKeys(std::shared_ptr<const ColliderKeys> newKeys) {
    keys = std::move(newKeys);
    // Null only removes the keys; with keys, the current shape is kept as the one that keyed
    // rotations turn.
    if (keys) {
        holdKeyedShape();
    }
}

std::string Collider::describeAnimation() const {
    if (!keys) {
        return {};
    }
    const std::size_t count = keys->getKeys().size();
    return std::to_string(count) + (count == 1 ? " key" : " keys");
}

void Collider::animateTo(double time) {
    if (keys) {
        Vector3d keyedPosition;
        Quaterniond keyedRotation;
        keys->poseAt(time, keyedPosition, keyedRotation);
        place(keyedPosition, keyedRotation);
    }
}

Quaterniond Collider::travelTurn() const {
    return turnsByMoves() ? turnSinceRest : rotation * restRotation.conjugate();
}

void Collider::place(const Vector3d& newPosition, const Quaterniond& orientation) {
    if (!turnsByMoves()) {
        transform(newPosition, orientation);
        return;
    }
    // The keyed shape is placed whole; the move records the turn from where it was.
    const Quaterniond turn = orientation * getOrientation().conjugate();
    placeKeyedShape(newPosition, orientation);
    addTurn(turn);
    // The qualified call skips any derived transform, since placeKeyedShape has already put the
    // shape; the rotation recorded is the turn, not the whole orientation.
    Collider::transform(newPosition, turn);
}

void Collider::beginTravel(int substeps, double substepLength) {
    const Quaterniond turn = travelTurn();
    // Exact comparisons, so any change at all, even rounding, makes the collider travel; without
    // one, or with fewer than one substep, travelTo does nothing.
    const bool atRest = position == restPosition && rotation.coeffs() == restRotation.coeffs() &&
                        turn.coeffs() == Quaterniond::Identity().coeffs();
    if ((atRest && !shapeChangedSinceRest()) || substeps < 1) {
        travel.stop();
        return;
    }
    travel.begin(restPosition, restRotation, position, rotation, turn, substeps, substepLength);
    // Called after begin so the derived shape keeps its geometry at the given pose.
    holdTravelEnd();
}

void Collider::travelTo(int substep) {
    if (!travel.isActive()) {
        return;
    }
    travel.reach(substep);
    position = travel.getPosition();
    rotation = travel.getRotation();
    followTravel();
}

void Collider::endTravel() {
    if (travel.isActive() && !travel.atEnd()) {
        // An update stopped part-way first finishes the travel, so the geometry held at its start
        // comes back; the largest int is passed as the substep.
        travelTo(std::numeric_limits<int>::max());
    }
    travel.stop();
    // At rest on the given pose until the next move.
    previousPosition = position;
    previousRotation = rotation;
    restPosition = position;
    restRotation = rotation;
    // Kept unit length: each turn of a keyed plane or capsule is taken against it, so an
    // error in its length would grow with every update.
    restOrientation = (turnSinceRest * restOrientation).normalized();
    turnSinceRest = Quaterniond::Identity();
    comeToRest();
}

Quaterniond Collider::getOrientation() const {
    if (!turnsByMoves()) {
        return rotation;
    }
    // During a travel, the part of the turn done so far stands in for turnSinceRest, so an anchor
    // turns with the shape part-way through.
    return (travel.isActive() ? travel.getTurnDone() : turnSinceRest) * restOrientation;
}

Vector3d Collider::getLinearVelocity(double dt) const {
    // Example: a move of 0.02 over dt 0.01 gives 2; dt 1e-6 gives zero.
    if (dt <= kMinPoseStep) {
        return Vector3d::Zero();
    }
    return (position - previousPosition) / dt;
}

Vector3d Collider::getAngularVelocity(double dt) const {
    if (dt <= kMinPoseStep) {
        return Vector3d::Zero();
    }
    // The conjugate, not the inverse: both rotations are taken as unit quaternions.
    return angularVelocityOf(rotation * previousRotation.conjugate(), dt);
}

Vector3d Collider::getVelocityAtPoint(const Vector3d& point, double dt) const {
    return getLinearVelocity(dt) + getAngularVelocity(dt).cross(point - position);
}

void Collider::respond(Particle& particle, const Vector3d& surfacePoint, const Vector3d& normal,
                       double dt) const {
    // While the travel moves, the surface velocity at the contact is the travel's velocity plus
    // its spin crossed with the arm from position.
    if (travel.isMoving()) {
        respondMoving(particle, surfacePoint, normal, dt,
                      travel.getVelocity() + travel.getSpin().cross(surfacePoint - position));
        return;
    }
    particle.setPosition(surfacePoint);
    // d is the particle's step over this substep. Example: d (1,0,-2), normal (0,0,1), friction
    // 0.5 give dn (0,0,-2) and dtan (1,0,0), so the old position becomes p' - (0.5,0,-2); friction
    // 1 stops sliding.
    const Vector3d d = surfacePoint - particle.oldPosition;
    const Vector3d dn = normal.dot(d) * normal;
    const Vector3d dtan = d - dn;
    particle.setOldPosition(surfacePoint - (dn + (1.0 - friction) * dtan));
}

void Collider::respondMoving(Particle& particle, const Vector3d& surfacePoint,
                             const Vector3d& normal, double dt,
                             const Vector3d& surfaceVelocity) const {
    particle.setPosition(surfacePoint);
    // The surface's step is taken out of d first, so friction acts on motion relative to the
    // surface.
    const Vector3d d = surfacePoint - particle.oldPosition - surfaceVelocity * dt;
    const Vector3d dn = normal.dot(d) * normal;
    const Vector3d dtan = d - dn;
    // The surface's own step is given back: friction carries the particle along.
    particle.setOldPosition(surfacePoint - (dn + (1.0 - friction) * dtan) - surfaceVelocity * dt);
}

}  // namespace Kavri
