#include "engine/collider.h"

#include <limits>

#include "engine/finite.h"

namespace Kavri {

namespace {

// At or below this step the pose history gives zero velocities (no surface motion).
constexpr double kMinPoseStep = 1e-6;

}  // namespace

Collider::Collider(double friction, const Vector3d& position)
    : friction(friction), position(position), previousPosition(position), restPosition(position) {
    requireFinite(friction, "Collider", "friction");
    requireFinite(position, "Collider", "position");
}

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
    restPosition = prevPos;
    restRotation = prevRot;
    turnSinceRest = Quaterniond::Identity();
    travel.stop();
}

Quaterniond Collider::travelTurn() const {
    return rotation * restRotation.conjugate();
}

void Collider::beginTravel(int substeps, double substepLength) {
    const Quaterniond turn = travelTurn();
    const bool atRest = position == restPosition && rotation.coeffs() == restRotation.coeffs() &&
                        turn.coeffs() == Quaterniond::Identity().coeffs();
    if (atRest || substeps < 1) {
        travel.stop();
        return;
    }
    holdTravelEnd();
    travel.begin(restPosition, restRotation, position, rotation, turn, substeps, substepLength);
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
        travelTo(std::numeric_limits<int>::max());
    }
    travel.stop();
    // At rest on the given pose until the next move.
    previousPosition = position;
    previousRotation = rotation;
    restPosition = position;
    restRotation = rotation;
    turnSinceRest = Quaterniond::Identity();
}

Vector3d Collider::getLinearVelocity(double dt) const {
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
    particle.setPosition(surfacePoint);
    const Vector3d surfaceVelocity =
        travel.getVelocity() + travel.getSpin().cross(surfacePoint - position);
    const Vector3d d = surfacePoint - particle.oldPosition - surfaceVelocity * dt;
    const Vector3d dn = normal.dot(d) * normal;
    const Vector3d dtan = d - dn;
    const Vector3d relative = dn + (1.0 - friction) * dtan;
    if (travel.isMoving()) {
        // The surface's own step is given back: friction carries the particle along.
        particle.setOldPosition(surfacePoint - relative - surfaceVelocity * dt);
    } else {
        particle.setOldPosition(surfacePoint - relative);
    }
}

}  // namespace Kavri
