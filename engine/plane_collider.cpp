#include "engine/plane_collider.h"

#include "engine/finite.h"
#include "engine/parallel.h"

namespace Kavri {

PlaneCollider::PlaneCollider(const Vector3d& origin, const Vector3d& normal, double friction)
    : Collider(friction, checkedFinite(origin, "PlaneCollider", "origin")),
      origin(origin),
      normal(checkedFinite(normal, "PlaneCollider", "normal").squaredNorm() > 0.0
                 ? Vector3d(normal / normal.norm())
                 : normal) {}

void PlaneCollider::resolve(std::vector<Particle>& particles, double dt, double thickness) {
    const int count = static_cast<int>(particles.size());
    // Each particle is resolved on its own: split over threads, the particles end as the
    // loop in index order leaves them.
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Particle& p = particles[i];
            const double s = (p.position - origin).dot(normal);
            // Inclusive, and unlimited in depth: a particle far behind is brought to the front.
            if (s <= thickness) {
                respond(p, p.position + (thickness - s) * normal, normal, dt);
            }
        }
    });
}

void PlaneCollider::transform(const Vector3d& newPosition, const Quaterniond& newRotation) {
    origin = newPosition;
    normal = newRotation * normal;
    addTurn(newRotation);
    Collider::transform(newPosition, newRotation);
}

void PlaneCollider::holdKeyedShape() {
    keyedNormal = getOrientation().conjugate() * normal;
}

void PlaneCollider::placeKeyedShape(const Vector3d& newPosition, const Quaterniond& orientation) {
    origin = newPosition;
    normal = orientation * keyedNormal;
}

void PlaneCollider::holdTravelEnd() {
    travelEndNormal = normal;
}

void PlaneCollider::followTravel() {
    origin = position;
    normal = getTravel().atEnd() ? travelEndNormal : getTravel().getTurnBack() * travelEndNormal;
}

}  // namespace Kavri
