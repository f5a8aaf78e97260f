#pragma once

#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// A mesh file's positions times its scale are metres: 0.01 reads a file made in centimetres.
// Scaled as they are read, before anything is built from them.
constexpr double kUnscaled = 1.0;

// Throws std::invalid_argument, naming `who`, unless `scale` is a finite number above 0.
void requireMeshScale(double scale, const char* who);
void scalePositions(std::vector<Vector3d>& positions, double scale);

}  // namespace Kavri
