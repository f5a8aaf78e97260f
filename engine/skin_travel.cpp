/*
 * Tracks a deformed mesh's travel through one update as two placements, the part just reached and
 * the one before, each pairing a fraction of the rest-to-given blend with a pose. `begin` sets
 * both to the start; each `reach` shifts `now` into `before`. World vertices and velocities are
 * computed on demand from those placements, and `barycentricWeights` lets a contact blend corner
 * velocities.
 */
#include "engine/skin_travel.h"

namespace Kavri {

namespace {

// Below this squared sine of the angle between two edges a triangle is taken as degenerate:
// weights from it would be noise, and could be huge.
constexpr double kDegenerateSineSquared = 1e-12;

}  // namespace

void SkinTravel::begin(const Quaterniond& rotation, const Vector3d& position) {
    now = Placement{rotation, position, 0.0, LerpedVertices::Where::kStart};
    // Both placements match, so until a part is reached a vertex's world step is zero.
    before = now;
    moved = false;
}

void SkinTravel::reach(double fraction, bool last, const Quaterniond& rotation,
                       const Vector3d& position, double length) {
    // The old `now` becomes the start of this part, so velocities span exactly one part.
    before = now;
    now = Placement{rotation, position, fraction,
                    last ? LerpedVertices::Where::kEnd : LerpedVertices::Where::kBetween};
    moved = true;
    partLength = length;
}

Vector3d SkinTravel::getWorldVertex(const std::vector<Vector3d>& rest,
                                    const std::vector<Vector3d>& given, std::size_t i) const {
    return now.rotation * now.vertices(rest, given)[i] + now.position;
}

Vector3d SkinTravel::velocityOf(const std::vector<Vector3d>& rest,
                                const std::vector<Vector3d>& given, int i) const {
    if (!moved) {
        return Vector3d::Zero();
    }
    const Vector3d world = now.rotation * now.vertices(rest, given)[i] + now.position;
    const Vector3d was = before.rotation * before.vertices(rest, given)[i] + before.position;
    // The world step divided by the part's duration, so `reach` must be called with a nonzero
    // length.
    return (world - was) / partLength;
}

Vector3d SkinTravel::velocityAt(const std::vector<Vector3d>& rest,
                                const std::vector<Vector3d>& given, int a, int b, int c,
                                const Vector3d& weights) const {
    // The corner velocities are blended with the same weights that place the point on the
    // triangle.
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
    // Equals |ab|²|ac|² times the squared sine of the angle between ab and ac. For a=(0,0,0),
    // b=(1,0,0), c=(0,1,0) and p=(0.25,0.5,0) it is 1, giving v=0.25, w=0.5 and weights (0.25,
    // 0.25, 0.5).
    const double denominator = d00 * d11 - d01 * d01;
    if (denominator > kDegenerateSineSquared * d00 * d11) {
        const double v = (d11 * d20 - d01 * d21) / denominator;
        const double w = (d00 * d21 - d01 * d20) / denominator;
        return {1.0 - v - w, v, w};
    }
    const double da = (p - a).squaredNorm();
    const double db = (p - b).squaredNorm();
    const double dc = (p - c).squaredNorm();
    // On equal distances, a wins over b and b wins over c.
    if (da <= db && da <= dc) {
        return {1.0, 0.0, 0.0};
    }
    return db <= dc ? Vector3d(0.0, 1.0, 0.0) : Vector3d(0.0, 0.0, 1.0);
}

}  // namespace Kavri
