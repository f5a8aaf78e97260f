#pragma once

#include <string>
#include <vector>

#include "engine/vector_types.h"
#include "io/json_file.h"

namespace Kavri::MeshUnits {

// A body or a garment is smaller than this on every side, in metres: a mesh read larger was
// most likely made in another unit (centimetres, the default of common 3-D packages).
constexpr double kLargestBodySide = 10.0;

// The "scale" of a scene entry that reads a mesh file (`what` names the entry for the
// message): 1 when absent. Anything but a finite number above 0 throws std::invalid_argument.
double readScale(const json& entry, const std::string& what);

// Logs a warning, naming the file, its size and "scale": 0.01, when the positions read from
// `path` (already scaled) span more than kLargestBodySide on a side.
void warnIfOversized(const std::vector<Vector3d>& positions, const std::string& path);

// Writes "scale" into a saved entry unless it is 1, so that files of unscaled meshes read
// and write exactly as before.
void writeScale(ordered_json& entry, double scale);

}  // namespace Kavri::MeshUnits
