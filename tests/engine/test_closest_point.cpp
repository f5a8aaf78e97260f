/*
 * Checks closestPointOnTriangle against the right triangle (0,0,0), (1,0,0), (0,1,0) in the z = 0
 * plane. A parameterised suite puts one query point in each of the seven Voronoi regions, one on
 * each side of the face and one on the face itself. A plain test feeds a collinear triangle and a
 * triangle whose three corners coincide, and expects a finite point for each.
 */
#include <gtest/gtest.h>

#include "engine/closest_point.h"

namespace Kavri {
namespace {

struct RegionCase {
    const char* region;
    Vector3d p;
    Vector3d expected;
};

void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.region;
}

class ClosestPointRegion : public testing::TestWithParam<RegionCase> {};

// Triangle a = (0,0,0), b = (1,0,0), c = (0,1,0): one point in each Voronoi region.
TEST_P(ClosestPointRegion, LandsOnTheRegionsFeature) {
    const RegionCase& c = GetParam();
    const Vector3d q =
        closestPointOnTriangle(c.p, Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
    // The distance to the expected point must be within 1e-15, so every region case is checked as
    // practically exact; a failure prints q as a row.
    EXPECT_NEAR((q - c.expected).norm(), 0.0, 1e-15) << q.transpose();
}

// edge_bc, worked: (1, 1, 2) projects onto the plane at (1, 1). Its nearest point on the line x +
// y = 1 is (0.5, 0.5), which lies between b and c, so the answer is the edge's midpoint.
const RegionCase kRegions[] = {
    {"vertex_a", {-1, -1, 0.5}, {0, 0, 0}},
    {"vertex_b", {2, -1, 0}, {1, 0, 0}},
    {"vertex_c", {-1, 2, -1}, {0, 1, 0}},
    {"edge_ab", {0.5, -1, 0.3}, {0.5, 0, 0}},
    {"edge_ac", {-1, 0.25, 0}, {0, 0.25, 0}},
    {"edge_bc", {1, 1, 2}, {0.5, 0.5, 0}},
    {"face_above", {0.2, 0.2, 5}, {0.2, 0.2, 0}},
    {"face_below", {0.2, 0.3, -5}, {0.2, 0.3, 0}},
    {"on_the_face", {0.25, 0.25, 0}, {0.25, 0.25, 0}},
};

INSTANTIATE_TEST_SUITE_P(Regions, ClosestPointRegion, testing::ValuesIn(kRegions),
                         [](const auto& info) { return std::string(info.param.region); });

TEST(ClosestPoint, DegenerateTrianglesGiveAFinitePoint) {
    // Collinear: the nearest point of the segment.
    const Vector3d q = closestPointOnTriangle(Vector3d(0.5, 1, 0), Vector3d(0, 0, 0),
                                              Vector3d(1, 0, 0), Vector3d(2, 0, 0));
    // The foot of the perpendicular from (0.5, 1, 0) onto the x axis lies inside the segment from
    // 0 to 2, so it is expected exactly, with no tolerance.
    EXPECT_EQ(q, Vector3d(0.5, 0, 0));
    // All three corners at one point.
    const Vector3d p(1, 1, 1);
    EXPECT_EQ(closestPointOnTriangle(Vector3d(3, 2, 1), p, p, p), p);
}

}  // namespace
}  // namespace Kavri
