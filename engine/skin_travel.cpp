#include "engine/skin_travel.h"

#include "engine/parallel.h"

namespace Kavri {

namespace {

// Below this squared sine of the angle between two edges a triangle is taken as degenerate:
// weights from it would be noise, and could be huge.
constexpr double kDegenerateSineSquared = 1e-12;

// A vertex of a part's end, the same value for one vertex as for all of them.
Vector3d ownVertex(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                   double fraction, bool last, std::size_t i) {
    return last ? given[i] : Vector3d(rest[i] + fraction * (given[i] - rest[i]));
}

}  // namespace

void SkinTravel::begin(const std::vector<Vector3d>& rest, const Quaterniond& rotation,
                       const Vector3d& position) {
    vertices = rest;
    now = Placement{rotation, position, 0.0, false, true};
    before = now;
    moved = false;
}

void SkinTravel::reach(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                       double fraction, bool last, const Quaterniond& rotation,
                       const Vector3d& position, double length) {
    const int count = static_cast<int>(vertices.size());
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            vertices[i] = ownVertex(rest, given, fraction, last, i);
        }
    });
    before = now;
    now = Placement{rotation, position, fraction, last, false};
    moved = true;
    partLength = length;
}

Vector3d SkinTravel::getWorldVertex(std::size_t i) const {
    return now.rotation * vertices[i] + now.position;
}

Vector3d SkinTravel::velocityOf(const std::vector<Vector3d>& rest,
                                const std::vector<Vector3d>& given, int i) const {
    if (!moved) {
        return Vector3d::Zero();
    }
    const Vector3d from =
        before.atStart ? rest[i] : ownVertex(rest, given, before.fraction, before.last, i);
    const Vector3d world = now.rotation * vertices[i] + now.position;
    return (world - Vector3d(before.rotation * from + before.position)) / partLength;
}

Vector3d SkinTravel::velocityAt(const std::vector<Vector3d>& rest,
                                const std::vector<Vector3d>& given, int a, int b, int c,
                                const Vector3d& weights) const {
    return weights[0] * velocityOf(rest, given, a) + weights[1] * velocityOf(rest, given, b) +
           weights[2] * velocityOf(rest, given, c);
}

Vector3d barycentricWeights(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                            const Vector3d& c) {
    const Vector3d ab = b - a;
    const Vector3d ac = c - a;
    const Vector3d ap = p - a;
    const double d00 = ab.dot(ab);
    const double d01 = ab.dot(ac);
    const double d11 = ac.dot(ac);
    const double d20 = ap.dot(ab);
    const double d21 = ap.dot(ac);
    const double denominator = d00 * d11 - d01 * d01;
    if (denominator > kDegenerateSineSquared * d00 * d11) {
        const double v = (d11 * d20 - d01 * d21) / denominator;
        const double w = (d00 * d21 - d01 * d20) / denominator;
        return {1.0 - v - w, v, w};
    }
    const double da = (p - a).squaredNorm();
    const double db = (p - b).squaredNorm();
    const double dc = (p - c).squaredNorm();
    if (da <= db && da <= dc) {
        return {1.0, 0.0, 0.0};
    }
    return db <= dc ? Vector3d(0.0, 1.0, 0.0) : Vector3d(0.0, 0.0, 1.0);
}

}  // namespace Kavri
