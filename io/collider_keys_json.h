#pragma once

#include <memory>

#include "engine/collider_keys.h"
#include "io/json_file.h"

namespace Kavri {

// A collider's keys as scene files hold them: a list of {"time": t, "position": [x, y, z],
// "rotation": [x, y, z, w]} ("rotation" may be left out: no turn).
class ColliderKeysJson {
public:
    ColliderKeysJson() = delete;

    // Throws std::invalid_argument for a list that is not one of such keys, or keys that
    // ColliderKeys refuses.
    static std::shared_ptr<const ColliderKeys> read(const json& keys);
    // Numbers as JSON writes doubles: they read back to the bit.
    static ordered_json write(const ColliderKeys& keys);
};

}  // namespace Kavri
