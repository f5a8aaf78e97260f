#pragma once

#include <cstddef>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Vertices part-way along the straight way from one list to another of as many, each worked
// out when read: exactly the first list at its start, exactly the second at its end, and
// `fraction` of the way in between. Reading a vertex once or every time gives the same value.
struct LerpedVertices {
    enum class Where { kStart, kBetween, kEnd };

    const std::vector<Vector3d>* from = nullptr;
    const std::vector<Vector3d>* to = nullptr;
    double fraction = 0.0;
    Where where = Where::kStart;

    Vector3d operator[](std::size_t i) const {
        if (where == Where::kStart) {
            return (*from)[i];
        }
        if (where == Where::kEnd) {
            return (*to)[i];
        }
        return (*from)[i] + fraction * ((*to)[i] - (*from)[i]);
    }
};

}  // namespace Kavri
