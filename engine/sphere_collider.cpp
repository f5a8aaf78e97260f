#include "engine/sphere_collider.h"

#include "engine/finite.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// A particle this close to the centre has no direction of its own and is pushed along +y.
constexpr double kCentreDistance = 1e-6;

}  // namespace

SphereCollider::SphereCollider(const Vector3d& center, double radius, double friction)
    : Collider(friction, checkedFinite(center, "SphereCollider", "center")),
      center(center),
      radius(radius) {
    requireFinite(radius, "SphereCollider", "radius");
}

void SphereCollider::resolve(std::vector<Particle>& particles, double dt, double thickness) {
    const double r = radius + thickness;
    const int count = static_cast<int>(particles.size());
    // Each particle is resolved on its own: split over threads, the particles end as the
    // loop in index order leaves them.
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Particle& p = particles[i];
            Vector3d delta = p.position - center;
            double dist = delta.norm();
            if (dist <= kCentreDistance) {
                // No direction at the centre: push along +y.
                delta = Vector3d(0.0, r, 0.0);
                dist = delta.norm();
            }
            if (dist <= r) {
                const Vector3d n =
                    delta.squaredNorm() > 0.0 ? Vector3d(delta / delta.norm()) : delta;
                respond(p, center + r * n, n, dt);
            }
        }
    });
}

void SphereCollider::followTravel() {
    center = position;
}

void SphereCollider::transform(const Vector3d& newPosition, const Quaterniond& newRotation) {
    Collider::transform(newPosition, newRotation);
    center = newPosition;
}

}  // namespace Kavri
