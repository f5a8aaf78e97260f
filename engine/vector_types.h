#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Kavri {

using Eigen::Quaterniond;
using Eigen::Vector3d;

}  // namespace Kavri
