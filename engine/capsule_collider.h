#pragma once

#include "engine/collider.h"

namespace Kavri {

// A segment swept by a sphere. End points closer than about 0.001 make it a sphere around
// `start`.
class CapsuleCollider : public Collider {
public:
    // Radius first here; World::addCapsuleCollider takes it after the end points.
    CapsuleCollider(double radius, const Vector3d& start, const Vector3d& end, double friction);

    void resolve(std::vector<Particle>& particles, double dt, double thickness) override;
    // Pivots the current end points about the current position by the rotation, then
    // carries them to the new position.
    void transform(const Vector3d& position, const Quaterniond& rotation) override;
    bool turnsByMoves() const override { return true; }

    double getRadius() const { return radius; }
    const Vector3d& getStart() const { return start; }
    const Vector3d& getEnd() const { return end; }
    // The point of the axis nearest to `point`, as contacts find it.
    Vector3d closestAxisPoint(const Vector3d& point) const;
    // Plain stores for restoring saved shape values.
    void setRadius(double r) { radius = r; }
    void setStart(const Vector3d& s) { start = s; }
    void setEnd(const Vector3d& e) { end = e; }
    // The end points that keyed orientations turn about their midpoint (scenes save them).
    const Vector3d& getKeyedStart() const { return keyedStart; }
    const Vector3d& getKeyedEnd() const { return keyedEnd; }

protected:
    void holdKeyedShape() override;
    void placeKeyedShape(const Vector3d& position, const Quaterniond& orientation) override;
    void holdTravelEnd() override;
    void followTravel() override;

private:
    double radius;
    Vector3d start;
    Vector3d end;
    Vector3d keyedStart = Vector3d::Zero();
    Vector3d keyedEnd = Vector3d::Zero();
    // The end points and the midpoint the moves left, while travelling towards them.
    Vector3d travelEndStart = Vector3d::Zero();
    Vector3d travelEndEnd = Vector3d::Zero();
    Vector3d travelEndPosition = Vector3d::Zero();
};

}  // namespace Kavri
