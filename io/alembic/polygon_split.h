#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Kavri::Alembic {

// Alembic lists a face's corners clockwise seen from its front; the project's meshes (OBJ,
// colliders, exports) run counter-clockwise. Each face is therefore reversed, then split as
// the OBJ loader splits faces: a quad along its shorter diagonal (the 0-2 diagonal only when
// strictly shorter, computed in single precision from `points`), a larger polygon as a fan
// from its first corner; faces of fewer than three corners are skipped, as the OBJ loader
// skips them. `points` holds x, y, z per vertex. Refuses (std::invalid_argument) counts that
// do not add up to the index list and indices outside the vertices.
//
// Each triangle is given by its corners' positions in `indices`, so that whatever is stored
// per face corner (texture coordinates) follows the split.
std::vector<std::array<std::size_t, 3>> splitFaceCorners(std::span<const std::int32_t> counts,
                                                         std::span<const std::int32_t> indices,
                                                         std::span<const float> points);

// The same triangles as vertex indices.
std::vector<std::array<std::int32_t, 3>> splitFaces(std::span<const std::int32_t> counts,
                                                    std::span<const std::int32_t> indices,
                                                    std::span<const float> points);

}  // namespace Kavri::Alembic
