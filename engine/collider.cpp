#include "engine/collider.h"

#include <cmath>

#include "engine/finite.h"

namespace Kavri {

namespace {

// At or below this step the pose history gives zero velocities (no surface motion).
constexpr double kMinPoseStep = 1e-6;

}  // namespace

Collider::Collider(double friction, const Vector3d& position)
    : friction(friction), position(position), previousPosition(position) {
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
    const Quaterniond q = rotation * previousRotation.conjugate();
    const double s = q.vec().norm();
    if (s == 0.0) {
        return Vector3d::Zero();
    }
    const double angle = 2.0 * std::atan2(s, std::abs(q.w()));
    Vector3d axis = q.vec() / s;
    if (q.w() < 0.0) {
        axis = -axis;
    }
    return axis * angle / dt;
}

Vector3d Collider::getVelocityAtPoint(const Vector3d& point, double dt) const {
    return getLinearVelocity(dt) + getAngularVelocity(dt).cross(point - position);
}

void Collider::respond(Particle& particle, const Vector3d& surfacePoint, const Vector3d& normal,
                       const Vector3d& v, const Vector3d& omega, double dt) const {
    particle.setPosition(surfacePoint);
    const Vector3d surfaceVelocity = v + omega.cross(surfacePoint - position);
    const Vector3d d = surfacePoint - particle.oldPosition - surfaceVelocity * dt;
    const Vector3d dn = normal.dot(d) * normal;
    const Vector3d dtan = d - dn;
    particle.setOldPosition(surfacePoint - (dn + (1.0 - friction) * dtan));
}

}  // namespace Kavri
