#pragma once

#include "engine/vector_types.h"

namespace Kavri {

// Angular velocity of the turn q made in dt: the unit axis times the angle over dt, the
// shorter way round, zero when q turns by nothing. q is taken as a unit quaternion.
Vector3d angularVelocityOf(const Quaterniond& q, double dt);

// The path of a moved collider through one update: from the pose the last update left it
// in to the pose it was last given, in equal parts over the substeps. The position runs
// linearly, the rotation and the turn of the surface by spherical interpolation; the last
// part ends exactly on the given pose. Over each part the surface moves at `velocity` and
// turns at `spin` about the collider's position.
class ColliderTravel {
public:
    // `turn` is how the surface turns over the whole travel.
    void begin(const Vector3d& fromPosition, const Quaterniond& fromRotation,
               const Vector3d& toPosition, const Quaterniond& toRotation, const Quaterniond& turn,
               int parts, double partLength);
    // Moves on to the end of part k, from 1 to the number of parts (a larger k is the last
    // part); the part it is at already changes nothing.
    void reach(int k);
    // Back at rest: no velocity until the next travel.
    void stop();

    bool isActive() const { return active; }
    bool atEnd() const { return part == parts; }
    // The share of the way the current part ends at: exactly 1 on the last part.
    double getFraction() const { return atEnd() ? 1.0 : static_cast<double>(part) / parts; }
    double getPartLength() const { return partLength; }
    const Vector3d& getPosition() const { return position; }
    const Quaterniond& getRotation() const { return rotation; }
    // Turns the surface as it is at the end of the travel back to where it is now.
    Quaterniond getTurnBack() const { return turnDone * turn.conjugate(); }
    // How far the surface has turned since the travel began.
    const Quaterniond& getTurnDone() const { return turnDone; }
    const Vector3d& getVelocity() const { return velocity; }
    const Vector3d& getSpin() const { return spin; }
    // Whether the surface moves or turns at all over the current part (never at rest).
    bool isMoving() const { return moving; }

private:
    Vector3d fromPosition = Vector3d::Zero();
    Vector3d toPosition = Vector3d::Zero();
    Quaterniond fromRotation = Quaterniond::Identity();
    Quaterniond toRotation = Quaterniond::Identity();
    Quaterniond turn = Quaterniond::Identity();
    int parts = 0;
    int part = 0;
    double partLength = 0.0;

    Vector3d position = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    Quaterniond turnDone = Quaterniond::Identity();
    Vector3d velocity = Vector3d::Zero();
    Vector3d spin = Vector3d::Zero();
    bool moving = false;
    bool active = false;
};

}  // namespace Kavri
