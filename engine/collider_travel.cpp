#include "engine/collider_travel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kavri {

namespace {

bool sameRotation(const Quaterniond& a, const Quaterniond& b) {
    return a.coeffs() == b.coeffs();
}

// The rotation a fraction t of the way from a to b; exactly a when the two are the same, so
// a collider that only slides keeps its rotation to the bit.
Quaterniond between(const Quaterniond& a, const Quaterniond& b, double t) {
    return sameRotation(a, b) ? a : a.slerp(t, b);
}

}  // namespace

Vector3d angularVelocityOf(const Quaterniond& q, double dt) {
    // As Eigen's AngleAxis takes a quaternion: below machine epsilon the plain norm loses
    // digits, so the stable one is used there.
    double s = q.vec().norm();
    if (s < std::numeric_limits<double>::epsilon()) {
        s = q.vec().stableNorm();
    }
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

void ColliderTravel::begin(const Vector3d& from, const Quaterniond& fromRot, const Vector3d& to,
                           const Quaterniond& toRot, const Quaterniond& wholeTurn, int count,
                           double length) {
    fromPosition = from;
    fromRotation = fromRot;
    toPosition = to;
    toRotation = toRot;
    turn = wholeTurn;
    parts = count;
    partLength = length;
    part = 0;
    position = from;
    rotation = fromRot;
    turnDone = Quaterniond::Identity();
    stop();
    active = true;
}

void ColliderTravel::stop() {
    velocity = Vector3d::Zero();
    spin = Vector3d::Zero();
    moving = false;
    active = false;
}

void ColliderTravel::reach(int k) {
    // A collider listed twice in a world is put in place twice: the second call keeps the
    // part's motion.
    k = std::min(k, parts);
    if (k == part) {
        return;
    }
    const Vector3d lastPosition = position;
    const Quaterniond lastTurn = turnDone;
    part = k;
    if (k == parts) {
        position = toPosition;
        rotation = toRotation;
        turnDone = turn;
    } else {
        const double t = static_cast<double>(k) / parts;
        position = fromPosition + t * (toPosition - fromPosition);
        rotation = between(fromRotation, toRotation, t);
        turnDone = between(Quaterniond::Identity(), turn, t);
    }
    velocity = (position - lastPosition) / partLength;
    spin = angularVelocityOf(turnDone * lastTurn.conjugate(), partLength);
    moving = velocity != Vector3d::Zero() || spin != Vector3d::Zero();
}

}  // namespace Kavri
