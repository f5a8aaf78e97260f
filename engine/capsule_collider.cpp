#include "engine/capsule_collider.h"

#include <cmath>

#include "engine/finite.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// A segment whose squared length is at most kMinSegmentLengthSquared (ends closer than
// about 0.001) acts as a sphere around its start; a particle whose squared distance to the
// axis is at most kAxisDistanceSquared (about 3.2e-5) has no push direction and is left alone.
constexpr double kMinSegmentLengthSquared = 1e-6;
constexpr double kAxisDistanceSquared = 1e-9;

// The point of the segment from `start` along `seg` (squared length l2) nearest to p.
Vector3d axisPoint(const Vector3d& p, const Vector3d& start, const Vector3d& seg, double l2) {
    double t = 0.0;
    if (l2 > kMinSegmentLengthSquared) {
        t = (p - start).dot(seg) / l2;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    }
    return start + t * seg;
}

}  // namespace

CapsuleCollider::CapsuleCollider(double radius, const Vector3d& start, const Vector3d& end,
                                 double friction)
    : Collider(friction, (checkedFinite(start, "CapsuleCollider", "start") +
                          checkedFinite(end, "CapsuleCollider", "end")) /
                             2.0),
      radius(radius),
      start(start),
      end(end) {
    requireFinite(radius, "CapsuleCollider", "radius");
}

void CapsuleCollider::resolve(std::vector<Particle>& particles, double dt, double thickness) {
    const double r = radius + thickness;
    const Vector3d seg = end - start;
    const double l2 = seg.squaredNorm();
    const int count = static_cast<int>(particles.size());
    // Each particle is resolved on its own: split over threads, the particles end as the
    // loop in index order leaves them.
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Particle& p = particles[i];
            const Vector3d q = axisPoint(p.position, start, seg, l2);
            const Vector3d diff = p.position - q;
            const double d2 = diff.squaredNorm();
            // A particle on the axis has no direction to be pushed in and is left alone.
            if (d2 < r * r && d2 > kAxisDistanceSquared) {
                const Vector3d n = diff / std::sqrt(d2);
                respond(p, q + r * n, n, dt);
            }
        }
    });
}

Vector3d CapsuleCollider::closestAxisPoint(const Vector3d& point) const {
    const Vector3d seg = end - start;
    return axisPoint(point, start, seg, seg.squaredNorm());
}

void CapsuleCollider::transform(const Vector3d& newPosition, const Quaterniond& newRotation) {
    start = newRotation * (start - position) + newPosition;
    end = newRotation * (end - position) + newPosition;
    addTurn(newRotation);
    Collider::transform(newPosition, newRotation);
}

void CapsuleCollider::holdKeyedShape() {
    const Quaterniond orientation = getOrientation();
    // Unturned, the shape is the one it has, to the bit (a capsule as a scene makes it).
    if (orientation.coeffs() == Quaterniond::Identity().coeffs()) {
        keyedStart = start;
        keyedEnd = end;
        return;
    }
    const Quaterniond back = orientation.conjugate();
    keyedStart = back * (start - position) + position;
    keyedEnd = back * (end - position) + position;
}

void CapsuleCollider::placeKeyedShape(const Vector3d& newPosition, const Quaterniond& orientation) {
    const Vector3d middle = (keyedStart + keyedEnd) / 2.0;
    start = orientation * (keyedStart - middle) + newPosition;
    end = orientation * (keyedEnd - middle) + newPosition;
}

void CapsuleCollider::holdTravelEnd() {
    travelEndStart = start;
    travelEndEnd = end;
    travelEndPosition = position;
}

void CapsuleCollider::followTravel() {
    const ColliderTravel& travel = getTravel();
    if (travel.atEnd()) {
        start = travelEndStart;
        end = travelEndEnd;
        return;
    }
    const Quaterniond turnBack = travel.getTurnBack();
    start = turnBack * (travelEndStart - travelEndPosition) + position;
    end = turnBack * (travelEndEnd - travelEndPosition) + position;
}

}  // namespace Kavri
