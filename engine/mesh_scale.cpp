#include "engine/mesh_scale.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Kavri {

void requireMeshScale(double scale, const char* who) {
    if (!std::isfinite(scale) || scale <= 0.0) {
        std::ostringstream message;
        message << who << ": scale must be a finite number above 0, not " << scale;
        throw std::invalid_argument(message.str());
    }
}

void scalePositions(std::vector<Vector3d>& positions, double scale) {
    // Times 1 is exact, so an unscaled mesh keeps its bits.
    for (Vector3d& p : positions) {
        p *= scale;
    }
}

}  // namespace Kavri
