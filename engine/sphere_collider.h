#pragma once

#include "engine/collider.h"

namespace Kavri {

// A solid ball; its rotation has no effect on the shape.
class SphereCollider : public Collider {
public:
    SphereCollider(const Vector3d& center, double radius, double friction);

    void resolve(std::vector<Particle>& particles, double dt, double thickness) override;
    void transform(const Vector3d& position, const Quaterniond& rotation) override;

    const Vector3d& getCenter() const { return center; }
    double getRadius() const { return radius; }
    // Plain stores for restoring saved shape values.
    void setCenter(const Vector3d& c) { center = c; }
    void setRadius(double r) { radius = r; }

protected:
    void followTravel() override;

private:
    Vector3d center;
    double radius;
};

}  // namespace Kavri
