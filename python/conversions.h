#pragma once

#include <Eigen/Core>

#include "engine/vector_types.h"

namespace Kavri::Python {

// Rotations cross as four numbers in the quaternion's storage order x, y, z, w, copied as
// they are: never normalised, never reordered.
inline Quaterniond toQuaternion(const Eigen::Vector4d& xyzw) {
    Quaterniond q;
    q.coeffs() = xyzw;
    return q;
}

inline Eigen::Vector4d fromQuaternion(const Quaterniond& q) {
    return q.coeffs();
}

}  // namespace Kavri::Python
