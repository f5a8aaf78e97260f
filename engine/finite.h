#pragma once

#include "engine/vector_types.h"

namespace Kavri {

// A setting or a value stored for the step must be a finite number: one NaN or infinity
// spreads to every particle within a few frames. Each throws std::invalid_argument naming
// the operation (`who`) and the argument (`what`).
void requireFinite(double value, const char* who, const char* what);
void requireFinite(const Vector3d& value, const char* who, const char* what);
void requireFinite(const Quaterniond& value, const char* who, const char* what);
// The same checks, for use in a member initializer list or an assignment.
double checkedFinite(double value, const char* who, const char* what);
const Vector3d& checkedFinite(const Vector3d& value, const char* who, const char* what);

}  // namespace Kavri
