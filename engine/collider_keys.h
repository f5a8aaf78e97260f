#pragma once

#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// One pose of an animated collider: its position and whole orientation at a time.
struct ColliderKey {
    double time = 0.0;
    Vector3d position = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
};

// A collider's animation as keyed poses: the position runs linearly and the rotation by
// spherical interpolation between two keys, and the first or last key holds outside them.
class ColliderKeys {
public:
    // Throws std::invalid_argument for no keys, a value that is not finite, times that do not
    // increase, or a rotation of length zero. The keys are kept as given (a saved scene
    // writes them so); poses use their rotations normalised.
    explicit ColliderKeys(std::vector<ColliderKey> keys);

    // The pose at `time` (a time that is not finite: std::invalid_argument).
    void poseAt(double time, Vector3d& position, Quaterniond& rotation) const;
    const std::vector<ColliderKey>& getKeys() const { return keys; }

private:
    std::vector<ColliderKey> keys;
    std::vector<Quaterniond> unitRotations;
};

}  // namespace Kavri
