#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <Eigen/Core>

namespace Kavri::Alembic {

// A transform's local matrix from its operations, as Alembic's library composes them: 4x4 in
// the row-vector convention (a point is the row [x y z 1], world = point * M, translation in
// the last row), the operation stored last acting on the point first.

// The number of values the operations take; refuses an unknown operation code.
std::size_t xformChannelCount(std::span<const std::uint8_t> ops);

// `values` holds xformChannelCount(ops) values: scale x y z, translate x y z, rotate axis x y z
// and angle in degrees, a matrix's 16 values row by row, rotateX/Y/Z one angle in degrees.
Eigen::Matrix4d xformMatrix(std::span<const std::uint8_t> ops, std::span<const double> values);

}  // namespace Kavri::Alembic
