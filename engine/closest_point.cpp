/*
 * Finds the nearest point by locating which region of the triangle p falls in, using dot products
 * of p's offsets from each corner with edges ab and ac. The tests run in a fixed order: corners
 * first, then edges, then the face. The returned point is one of the corners, a point on an edge,
 * or a point inside the face. The tree's nearest-triangle walk calls it once for each triangle it
 * tries.
 */
#include "engine/closest_point.h"

namespace Kavri {

Vector3d closestPointOnTriangle(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                                const Vector3d& c) {
    const Vector3d ab = b - a;
    const Vector3d ac = c - a;
    const Vector3d ap = p - a;
    const double d1 = ab.dot(ap);
    const double d2 = ac.dot(ap);
    // p lies behind both edges leaving a, so a is the nearest point.
    if (d1 <= 0.0 && d2 <= 0.0) {
        return a;
    }

    const Vector3d bp = p - b;
    const double d3 = ab.dot(bp);
    const double d4 = ac.dot(bp);
    if (d3 >= 0.0 && d4 <= d3) {
        return b;
    }

    const Vector3d pc = p - c;
    const double d5 = ab.dot(pc);
    const double d6 = ac.dot(pc);
    if (d6 >= 0.0 && d5 <= d6) {
        return c;
    }

    // On edge ab at parameter d1 / (d1 - d3). For example, d1 = 2 and d3 = -2 give 0.5, the
    // midpoint of ab.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        return a + (d1 / (d1 - d3)) * ab;
    }

    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        return a + (d2 / (d2 - d6)) * ac;
    }

    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    }

    // Inside the face, vb and vc divided by their sum are the weights of b and c.
    const double denom = 1.0 / (va + vb + vc);
    return a + (vb * denom) * ab + (vc * denom) * ac;
}

}  // namespace Kavri
