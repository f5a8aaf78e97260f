#pragma once

#include "engine/collider.h"

namespace Kavri {

// A half-space of unlimited depth: everything within `thickness` in front of the plane, or
// anywhere behind it, is brought onto the inflated surface.
class PlaneCollider : public Collider {
public:
    // A normal of non-zero length is stored normalised; a zero normal stays zero.
    PlaneCollider(const Vector3d& origin, const Vector3d& normal, double friction);

    void resolve(std::vector<Particle>& particles, double dt, double thickness) override;
    // Moves the origin and turns the current normal by the rotation (relative to the
    // current pose, while the base stores the rotation as absolute).
    void transform(const Vector3d& position, const Quaterniond& rotation) override;
    bool turnsByMoves() const override { return true; }

    const Vector3d& getOrigin() const { return origin; }
    const Vector3d& getNormal() const { return normal; }
    // Plain stores for restoring saved shape values; the caller decides on normalising.
    void setOrigin(const Vector3d& o) { origin = o; }
    void setNormal(const Vector3d& n) { normal = n; }
    // The normal that keyed orientations turn (scenes save it).
    const Vector3d& getKeyedNormal() const { return keyedNormal; }

protected:
    void holdKeyedShape() override;
    void placeKeyedShape(const Vector3d& position, const Quaterniond& orientation) override;
    void holdTravelEnd() override;
    void followTravel() override;

private:
    Vector3d origin;
    Vector3d normal;
    Vector3d travelEndNormal = Vector3d::Zero();
    Vector3d keyedNormal = Vector3d::Zero();
};

}  // namespace Kavri
