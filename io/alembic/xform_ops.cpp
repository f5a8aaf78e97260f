/*
 * Builds a transform's matrix from its operation codes and a flat list of values. channelsOf gives
 * the value count of an operation from its code's high nibble, and xformChannelCount sums these,
 * refusing unknown codes. xformMatrix checks the total, walks the operations while consuming their
 * values in order, and premultiplies each operation's matrix onto the result.
 */
#include "io/alembic/xform_ops.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace Kavri::Alembic {

namespace {

enum OpType : std::uint8_t {
    kScale = 0,
    kTranslate = 1,
    kRotate = 2,
    kMatrix = 3,
    kRotateX = 4,
    kRotateY = 5,
    kRotateZ = 6
};

// The high nibble of an operation's byte is its type; the low one only hints at how a
// package named it.
std::uint8_t typeOf(std::uint8_t op) {
    // A code of 0x21, for example, has type 2, a rotation.
    return static_cast<std::uint8_t>(op >> 4);
}

std::size_t channelsOf(std::uint8_t op) {
    switch (typeOf(op)) {
        case kScale:
        case kTranslate:
            return 3;
        case kRotate:
            return 4;
        case kMatrix:
            return 16;
        case kRotateX:
        case kRotateY:
        case kRotateZ:
            return 1;
        default:
            // Codes whose high nibble is 7 to 15 are refused.
            throw std::invalid_argument("unknown transform operation " + std::to_string(op));
    }
}

// Right-handed turn about `axis` for row vectors; a zero axis leaves only the cosine terms,
// as the library's normalisation of a zero vector does.
Eigen::Matrix4d axisAngle(double x, double y, double z, double degrees) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0) {
        x /= length;
        y /= length;
        z /= length;
    }
    // Degrees become radians.
    const double angle = degrees * std::numbers::pi / 180.0;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const double t = 1.0 - c;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = x * x * t + c;
    // The sine terms take the places that suit row vectors, transposed from the column-vector
    // form.
    m(0, 1) = x * y * t + z * s;
    m(0, 2) = x * z * t - y * s;
    m(1, 0) = x * y * t - z * s;
    m(1, 1) = y * y * t + c;
    m(1, 2) = y * z * t + x * s;
    m(2, 0) = x * z * t + y * s;
    m(2, 1) = y * z * t - x * s;
    m(2, 2) = z * z * t + c;
    return m;
}

}  // namespace

std::size_t xformChannelCount(std::span<const std::uint8_t> ops) {
    std::size_t count = 0;
    for (const std::uint8_t op : ops) {
        count += channelsOf(op);
    }
    return count;
}

Eigen::Matrix4d xformMatrix(std::span<const std::uint8_t> ops, std::span<const double> values) {
    // This check runs before any value is read, so v[] stays inside values, and an unknown code
    // throws here.
    if (values.size() != xformChannelCount(ops)) {
        throw std::invalid_argument("a transform's values do not match its operations");
    }
    Eigen::Matrix4d result = Eigen::Matrix4d::Identity();
    std::size_t at = 0;
    for (const std::uint8_t op : ops) {
        const double* v = values.data() + at;
        Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
        switch (typeOf(op)) {
            case kScale:
                m(0, 0) = v[0];
                m(1, 1) = v[1];
                m(2, 2) = v[2];
                break;
            case kTranslate:
                m(3, 0) = v[0];
                m(3, 1) = v[1];
                m(3, 2) = v[2];
                break;
            case kRotate:
                m = axisAngle(v[0], v[1], v[2], v[3]);
                break;
            case kMatrix:
                for (int i = 0; i < 16; ++i) {
                    // Row by row: value 5 lands at row 1, column 1.
                    m(i / 4, i % 4) = v[i];
                }
                break;
            case kRotateX:
                m = axisAngle(1.0, 0.0, 0.0, v[0]);
                break;
            case kRotateY:
                m = axisAngle(0.0, 1.0, 0.0, v[0]);
                break;
            // Only rotateZ reaches here, since any unknown code failed the count check.
            default:
                m = axisAngle(0.0, 0.0, 1.0, v[0]);
                break;
        }
        // Each later operation goes on the left: for [translate, scale] the result is S·T, so a
        // point p·S·T is scaled first and then translated.
        result = m * result;
        at += channelsOf(op);
    }
    return result;
}

}  // namespace Kavri::Alembic
