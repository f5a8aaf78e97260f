#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

// Reads vertex positions and triangulated position indices from a Wavefront OBJ file.
class OBJLoader {
public:
    OBJLoader() = delete;

    // Larger files are refused before they are read: far beyond any cloth or collider mesh.
    static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
    // A face with more corners is refused: splitting a polygon into triangles takes time that
    // grows faster than its length, and cloth and collider meshes are triangles and quads
    // with the odd cap polygon.
    static constexpr std::size_t kMaxPolygonVertices = 256;

    // Appends to both outputs (never clears them); indices count from 0 within this file.
    // Every returned index names one of this file's vertices: the parser's results are
    // checked before use, so malformed input gives false rather than a bad index. Only a
    // regular file is read; material libraries it names are never opened; a coordinate
    // that is not a number and a face index beyond the int range are refused.
    // Warnings go to standard output, errors to standard error.
    static bool load(const std::string& path, std::vector<Vector3d>& vertices,
                     std::vector<int>& indices);
};

}  // namespace Kavri
