/*
 * Implements the finiteness checks. Each one tests its value and throws std::invalid_argument with
 * a message of the form "who: what must be kind". The checked forms return their argument
 * unchanged.
 */
#include "engine/finite.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Kavri {

namespace {

[[noreturn]] void refuse(const char* who, const char* what, const char* kind) {
    throw std::invalid_argument(std::string(who) + ": " + what + " must be " + kind);
}

}  // namespace

void requireFinite(double value, const char* who, const char* what) {
    if (!std::isfinite(value)) {
        // A scalar's message shows the rejected value as std::to_string prints it, such as inf or
        // nan.
        refuse(who, what, ("a finite number, not " + std::to_string(value)).c_str());
    }
}

void requireFinite(const Vector3d& value, const char* who, const char* what) {
    if (!value.allFinite()) {
        refuse(who, what, "three finite numbers");
    }
}

double checkedFinite(double value, const char* who, const char* what) {
    requireFinite(value, who, what);
    return value;
}

// Returns the same reference, so an initializer can check the value and use it in one expression.
const Vector3d& checkedFinite(const Vector3d& value, const char* who, const char* what) {
    requireFinite(value, who, what);
    return value;
}

void requireFinite(const Quaterniond& value, const char* who, const char* what) {
    if (!value.coeffs().allFinite()) {
        refuse(who, what, "four finite numbers");
    }
}

}  // namespace Kavri
