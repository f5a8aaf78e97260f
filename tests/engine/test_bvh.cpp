#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/bvh.h"
#include "engine/closest_point.h"

namespace Kavri {
namespace {

// Small triangles whose centroids are exactly the given points (all values dyadic).
struct Soup {
    std::vector<Vector3d> vertices;
    std::vector<Triangle> triangles;

    explicit Soup(const std::vector<Vector3d>& centroids, double size = 0.125) {
        for (const Vector3d& c : centroids) {
            const int base = static_cast<int>(vertices.size());
            vertices.push_back(c + Vector3d(size, 0, 0));
            vertices.push_back(c + Vector3d(0, size, 0));
            vertices.push_back(c - Vector3d(size, size, 0));
            triangles.push_back({base, base + 1, base + 2});
        }
    }
};

// Which input triangles (by their first vertex) a leaf covers.
std::set<int> leafInputs(const BVH& bvh, const BVHNode& leaf) {
    std::set<int> ids;
    for (int i = leaf.start; i < leaf.start + leaf.count; ++i) {
        ids.insert(bvh.getTriangles()[i].a / 3);
    }
    return ids;
}

TEST(Bvh, FreshTreeAnswersNothing) {
    BVH bvh;
    const std::vector<Vector3d> vertices{Vector3d::Zero()};
    EXPECT_EQ(bvh.closestTriangle(Vector3d::Zero(), vertices), -1);
    std::vector<int> out{1, 2, 3};
    bvh.query(Vector3d::Zero(), 100.0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(bvh.getRoot(), -1);
}

TEST(Bvh, EmptyRebuildKeepsTheEarlierTree) {
    const Soup soup({Vector3d(0, 0, 0), Vector3d(4, 0, 0)});
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    bvh.build(soup.vertices, {});
    ASSERT_EQ(bvh.getTriangles().size(), 2u);
    EXPECT_EQ(bvh.getTriangles()[bvh.closestTriangle(Vector3d(4, 0, 1), soup.vertices)].a, 3);
}

TEST(Bvh, UpToFourTrianglesMakeOneLeaf) {
    for (int n = 1; n <= 4; ++n) {
        std::vector<Vector3d> centroids;
        for (int i = 0; i < n; ++i) {
            centroids.emplace_back(i, 0, 0);
        }
        const Soup soup(centroids);
        BVH bvh;
        bvh.build(soup.vertices, soup.triangles);
        ASSERT_EQ(bvh.getNodes().size(), 1u) << n;
        const BVHNode& leaf = bvh.getNodes()[bvh.getRoot()];
        EXPECT_TRUE(leaf.isLeaf());
        EXPECT_EQ(leaf.start, 0);
        EXPECT_EQ(leaf.count, n);
        EXPECT_EQ(leaf.min, Vector3d(-0.125, -0.125, 0));
        EXPECT_EQ(leaf.max, Vector3d(n - 1 + 0.125, 0.125, 0));
    }
}

TEST(Bvh, FiveTrianglesSplitTwoAndThree) {
    const Soup soup({Vector3d(4, 0, 0), Vector3d(0, 0, 0), Vector3d(3, 0, 0), Vector3d(1, 0, 0),
                     Vector3d(2, 0, 0)});
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    const BVHNode& root = bvh.getNodes()[bvh.getRoot()];
    ASSERT_FALSE(root.isLeaf());
    EXPECT_EQ(root.start, -1);
    EXPECT_EQ(root.count, 1);
    const BVHNode& left = bvh.getNodes()[root.left];
    const BVHNode& right = bvh.getNodes()[root.right];
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(right.start, 2);
    EXPECT_EQ(right.count, 3);
    EXPECT_EQ(leafInputs(bvh, left), (std::set<int>{1, 3}));
    EXPECT_EQ(leafInputs(bvh, right), (std::set<int>{0, 2, 4}));
    EXPECT_EQ(root.min, left.min.cwiseMin(right.min));
    EXPECT_EQ(root.max, left.max.cwiseMax(right.max));
}

struct SplitCase {
    const char* name;
    Vector3d extent;
    std::set<int> lowerHalf;  // the two triangles with the smallest coordinate on the axis
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class BvhSplitAxis : public testing::TestWithParam<SplitCase> {};

// Five centroids ordered differently on each axis, so the lower half names the axis used.
TEST_P(BvhSplitAxis, SplitsOnTheLargestCentroidExtent) {
    const SplitCase& c = GetParam();
    const double fx[] = {0, 0.25, 0.5, 0.75, 1};
    const double fy[] = {1, 0.75, 0.5, 0.25, 0};
    const double fz[] = {0.5, 1, 0, 0.75, 0.25};
    std::vector<Vector3d> centroids;
    for (int i = 0; i < 5; ++i) {
        centroids.emplace_back(c.extent.x() * fx[i], c.extent.y() * fy[i], c.extent.z() * fz[i]);
    }
    const Soup soup(centroids);
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    const BVHNode& root = bvh.getNodes()[bvh.getRoot()];
    EXPECT_EQ(leafInputs(bvh, bvh.getNodes()[root.left]), c.lowerHalf);
}

const std::set<int> kLowX{0, 1}, kLowY{3, 4}, kLowZ{2, 4};
const SplitCase kSplits[] = {
    {"x_on_y_z_tie", {2, 5, 5}, kLowX},
    {"y", {1, 3, 2}, kLowY},
    {"z", {1, 2, 3}, kLowZ},
    {"x_on_x_y_tie", {4, 4, 1}, kLowX},
    {"x_on_x_z_tie", {4, 1, 4}, kLowX},
    {"all_equal", {2, 2, 2}, kLowX},
};

INSTANTIATE_TEST_SUITE_P(Extents, BvhSplitAxis, testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bvh, EquidistantTrianglesInOneLeafGiveTheEarlierOne) {
    // Two parallel triangles at z = 0 and z = 2; the point halfway between them.
    std::vector<Vector3d> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                   {0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    BVH bvh;
    bvh.build(vertices, {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1), vertices), 0);
    bvh.build(vertices, {{3, 4, 5}, {0, 1, 2}});
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1), vertices), 0);
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1.5), vertices), 0);
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 0.5), vertices), 1);
}

TEST(Bvh, ZeroRadiusQueryOnALeafBoundaryReturnsThatLeaf) {
    const Soup soup({Vector3d(0, 0, 0), Vector3d(1, 0, 0)});
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    std::vector<int> out;
    bvh.query(Vector3d(1.125, 0.05, 0), 0.0, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
    bvh.query(Vector3d(1.25, 0.05, 0), 0.0, out);
    EXPECT_TRUE(out.empty());
    bvh.query(Vector3d(1.25, 0.05, 0), 0.125, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
}

// A random soup large enough for several levels, checked against brute force.
class BvhRandomSoup : public testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> coord(-5.0, 5.0);
        std::uniform_real_distribution<double> offset(-0.5, 0.5);
        for (int t = 0; t < 300; ++t) {
            const Vector3d c(coord(rng), coord(rng), coord(rng));
            const int base = static_cast<int>(vertices.size());
            for (int k = 0; k < 3; ++k) {
                vertices.push_back(c + Vector3d(offset(rng), offset(rng), offset(rng)));
            }
            triangles.push_back({base, base + 1, base + 2});
        }
        for (int i = 0; i < 200; ++i) {
            points.emplace_back(1.4 * coord(rng), 1.4 * coord(rng), 1.4 * coord(rng));
        }
        bvh.build(vertices, triangles);
    }

    double distanceSquared(const Vector3d& p, const Triangle& t) const {
        return (p - closestPointOnTriangle(p, vertices[t.a], vertices[t.b], vertices[t.c]))
            .squaredNorm();
    }

    std::vector<Vector3d> vertices;
    std::vector<Triangle> triangles;
    std::vector<Vector3d> points;
    BVH bvh;
};

TEST_F(BvhRandomSoup, BuildsWithinItsReservedNodes) {
    EXPECT_EQ(bvh.getNodes().capacity(), 2 * triangles.size());
    EXPECT_LE(bvh.getNodes().size(), 2 * triangles.size() - 1);
    for (const BVHNode& node : bvh.getNodes()) {
        if (node.isLeaf()) {
            EXPECT_GE(node.count, 1);
            EXPECT_LE(node.count, 4);
        }
    }
}

TEST_F(BvhRandomSoup, ClosestTriangleIsExact) {
    for (const Vector3d& p : points) {
        double best = DBL_MAX;
        for (const Triangle& t : triangles) {
            best = std::min(best, distanceSquared(p, t));
        }
        const int found = bvh.closestTriangle(p, vertices);
        ASSERT_GE(found, 0);
        EXPECT_EQ(distanceSquared(p, bvh.getTriangles()[found]), best);
    }
}

TEST_F(BvhRandomSoup, BoundedSearchAgreesWithTheUnboundedOne) {
    for (double bound : {0.0, 1e-4, 0.01, 0.3, 2.0, 50.0}) {
        for (const Vector3d& p : points) {
            const int nearest = bvh.closestTriangle(p, vertices);
            const bool within = distanceSquared(p, bvh.getTriangles()[nearest]) < bound;
            EXPECT_EQ(bvh.closestTriangleWithin(p, vertices, bound), within ? nearest : -1);
        }
    }
}

TEST_F(BvhRandomSoup, QueryFindsEveryTriangleWithinTheRadiusOnce) {
    std::vector<int> out;
    for (const Vector3d& p : points) {
        bvh.query(p, 1.0, out);
        const std::set<int> found(out.begin(), out.end());
        EXPECT_EQ(found.size(), out.size());
        for (std::size_t i = 0; i < bvh.getTriangles().size(); ++i) {
            if (distanceSquared(p, bvh.getTriangles()[i]) <= 1.0) {
                EXPECT_TRUE(found.count(static_cast<int>(i))) << i;
            }
        }
    }
}

}  // namespace
}  // namespace Kavri
