/*
 * Reads and writes the optional "scale" of scene entries that load mesh files, and warns when a
 * loaded mesh looks too large to be in metres. readScale checks the value when a scene is read,
 * writeScale leaves out the default when a scene is saved, and warnIfOversized measures the
 * positions after scaling against kLargestBodySide.
 */
#include "io/mesh_units.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/mesh_scale.h"
#include "io/logger.h"

namespace Kavri::MeshUnits {

double readScale(const json& entry, const std::string& what) {
    const auto found = entry.find("scale");
    if (found == entry.end()) {
        return kUnscaled;
    }
    // The is_number test comes first, so get<double> is never tried on a string or object;
    // isfinite also turns away NaN, which a plain <= 0.0 test would let through; the bad value is
    // dumped with invalid UTF-8 replaced, so building the message does not throw.
    if (!found->is_number() || !std::isfinite(found->get<double>()) ||
        found->get<double>() <= 0.0) {
        throw std::invalid_argument("\"scale\" of " + what +
                                    " must be a number above 0 (0.01 reads a file made in "
                                    "centimetres as metres), not " +
                                    found->dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return found->get<double>();
}

void warnIfOversized(const std::vector<Vector3d>& positions, const std::string& path) {
    if (positions.empty()) {
        return;
    }
    Vector3d low = positions.front();
    Vector3d high = positions.front();
    for (const Vector3d& p : positions) {
        low = low.cwiseMin(p);
        high = high.cwiseMax(p);
    }
    const Vector3d size = high - low;
    // The longest side of the bounding box decides: a 12 x 1 x 1 mesh warns, a 10 x 10 x 10 one
    // does not.
    if (size.maxCoeff() <= kLargestBodySide) {
        return;
    }
    std::ostringstream message;
    message.precision(2);
    message << std::fixed << "mesh " << path << " is " << size.x() << " x " << size.y() << " x "
            << size.z() << " m, over " << std::defaultfloat << kLargestBodySide
            << " m on a side: positions are read as metres; for a file made in centimetres "
               "give its scene entry \"scale\": 0.01";
    Logger::warn(message.str());
}

void writeScale(ordered_json& entry, double scale) {
    if (scale != kUnscaled) {
        entry["scale"] = scale;
    }
}

}  // namespace Kavri::MeshUnits
