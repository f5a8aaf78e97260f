#pragma once

#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Reads vertex positions and triangulated position indices from a Wavefront OBJ file.
class OBJLoader {
public:
    OBJLoader() = delete;

    // Appends to both outputs (never clears them); indices count from 0 within this file.
    // Every returned index names one of this file's vertices: the parser's results are
    // checked before use, so malformed input gives false rather than a bad index.
    // Warnings go to standard output, errors to standard error.
    static bool load(const std::string& path, std::vector<Vector3d>& vertices,
                     std::vector<int>& indices);
};

}  // namespace Kavri
