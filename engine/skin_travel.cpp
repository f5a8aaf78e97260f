#include "engine/skin_travel.h"

#include "engine/parallel.h"

namespace Kavri {

namespace {

// Below this squared sine of the angle between two edges a triangle is taken as degenerate:
// weights from it would be noise, and could be huge.
constexpr double kDegenerateSineSquared = 1e-12;

}  // namespace

void SkinTravel::begin(const std::vector<Vector3d>& rest, const Quaterniond& rotation,
                       const Vector3d& position) {
    const int count = static_cast<int>(rest.size());
    vertices.resize(rest.size());
    worldVertices.resize(rest.size());
    velocities.assign(rest.size(), Vector3d::Zero());
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            vertices[i] = rest[i];
            worldVertices[i] = rotation * rest[i] + position;
        }
    });
}

void SkinTravel::reach(const std::vector<Vector3d>& rest, const std::vector<Vector3d>& given,
                       double fraction, bool last, const Quaterniond& rotation,
                       const Vector3d& position, double partLength) {
    const int count = static_cast<int>(vertices.size());
    parallelFor(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            vertices[i] = last ? given[i] : Vector3d(rest[i] + fraction * (given[i] - rest[i]));
            const Vector3d world = rotation * vertices[i] + position;
            velocities[i] = (world - worldVertices[i]) / partLength;
            worldVertices[i] = world;
        }
    });
}

Vector3d SkinTravel::velocityAt(int a, int b, int c, const Vector3d& weights) const {
    return weights[0] * velocities[a] + weights[1] * velocities[b] + weights[2] * velocities[c];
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
