/*
 * Keeps a time-ordered list of collider poses and gives the pose at any time. The constructor
 * checks each key and stores a unit copy of each rotation. poseAt finds the surrounding pair by
 * binary search, blends positions linearly and rotations by slerp, and holds the first or last key
 * outside the keyed times.
 */
#include "engine/collider_keys.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/finite.h"

namespace Kavri {

ColliderKeys::ColliderKeys(std::vector<ColliderKey> given) : keys(std::move(given)) {
    if (keys.empty()) {
        throw std::invalid_argument("Collider keys: at least one key is needed");
    }
    unitRotations.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ColliderKey& key = keys[i];
        requireFinite(key.time, "Collider keys", "time");
        requireFinite(key.position, "Collider keys", "position");
        requireFinite(key.rotation, "Collider keys", "rotation");
        // Strictly increasing: equal times throw too, so every interval poseAt divides by has
        // nonzero length.
        if (i > 0 && !(key.time > keys[i - 1].time)) {
            throw std::invalid_argument("Collider keys: times must increase (key " +
                                        std::to_string(i) + ")");
        }
        const double length = key.rotation.norm();
        if (length == 0.0) {
            throw std::invalid_argument("Collider keys: rotation of key " + std::to_string(i) +
                                        " has length zero");
        }
        // The key as given stays in keys; only this copy is divided by its length.
        unitRotations.emplace_back(key.rotation.coeffs() / length);
    }
}

void ColliderKeys::poseAt(double time, Vector3d& position, Quaterniond& rotation) const {
    requireFinite(time, "Collider keys", "time");
    const auto after =
        std::upper_bound(keys.begin(), keys.end(), time,
                         [](double t, const ColliderKey& key) { return t < key.time; });
    // Example: with keys at 0 and 2, time -1 holds key 0, and times 2 and 3 hold key 1, since
    // upper_bound passes a key of equal time.
    if (after == keys.begin() || after == keys.end()) {
        const std::size_t held = after == keys.begin() ? 0 : keys.size() - 1;
        position = keys[held].position;
        rotation = unitRotations[held];
        return;
    }
    const auto b = static_cast<std::size_t>(after - keys.begin());
    const std::size_t a = b - 1;
    // Example: keys at 1 and 3 with time 2 give s = 0.5.
    const double s = (time - keys[a].time) / (keys[b].time - keys[a].time);
    position = keys[a].position + s * (keys[b].position - keys[a].position);
    const Quaterniond& from = unitRotations[a];
    const Quaterniond& to = unitRotations[b];
    // The same rotation twice stays that rotation to the bit.
    rotation = from.coeffs() == to.coeffs() ? from : from.slerp(s, to);
}

}  // namespace Kavri
