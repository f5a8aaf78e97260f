/*
 * Checks a bounding volume hierarchy over triangles. Building tests cover leaves of at most four
 * triangles, the split into a lower two and an upper three, and the choice of split axis. Search
 * tests compare closestTriangle with brute force, check that the bounded search agrees with the
 * unbounded one, and check the tie rules against referenceWalk, which restates the tree's
 * traversal order. Radius queries return each candidate once. Soup builds triangles with known
 * centroids for the building tests. The two fixtures, a seeded random soup and a closed cube of
 * dyadic coordinates, give the points used by the search tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
            // The offsets (s, 0, 0), (0, s, 0) and (-s, -s, 0) sum to zero, so the centroid is
            // exactly c and each triangle's box spans c ± s in x and y and is flat in z.
            vertices.push_back(c + Vector3d(size, 0, 0));
            vertices.push_back(c + Vector3d(0, size, 0));
            vertices.push_back(c - Vector3d(size, size, 0));
            // Triangle i uses vertices 3i to 3i + 2, which is how leafInputs recovers the input
            // index as a / 3.
            triangles.push_back({base, base + 1, base + 2});
        }
    }
};

double boxDistanceSquared(const BVHNode& node, const Vector3d& p) {
    // On each axis the gap is how far p lies outside the box, or zero inside it, so a point inside
    // the box gives zero.
    const Vector3d gap = (node.min - p).cwiseMax(p - node.max).cwiseMax(0.0);
    return gap.squaredNorm();
}

// The nearest-triangle walk as the tree defines it, written recursively: a box is skipped
// only when beyond the best, the nearer child goes first (the left one on a tie), a triangle
// is taken only when strictly nearer. The tree's own walk must give the same triangles.
int referenceWalk(const BVH& bvh, int index, const Vector3d& p,
                  const std::vector<Vector3d>& vertices, double& best) {
    const BVHNode& node = bvh.getNodes()[index];
    // Strict comparison: a box exactly at the best distance is still visited.
    if (boxDistanceSquared(node, p) > best) {
        return -1;
    }
    if (node.isLeaf()) {
        int result = -1;
        for (int i = node.start; i < node.start + node.count; ++i) {
            const Triangle& t = bvh.getTriangles()[i];
            const double d2 =
                (p - closestPointOnTriangle(p, vertices[t.a], vertices[t.b], vertices[t.c]))
                    .squaredNorm();
            // Strict comparison: of two triangles at equal distance, the earlier one in leaf order
            // is kept.
            if (d2 < best) {
                best = d2;
                result = i;
            }
        }
        return result;
    }
    const double dLeft = boxDistanceSquared(bvh.getNodes()[node.left], p);
    const double dRight = boxDistanceSquared(bvh.getNodes()[node.right], p);
    // On a tie, dLeft equals dRight, and the left child goes first.
    const int first = dLeft > dRight ? node.right : node.left;
    const int second = dLeft > dRight ? node.left : node.right;
    const int a = referenceWalk(bvh, first, p, vertices, best);
    // The second child is skipped only when the farther box lies beyond the best found so far,
    // after the first child has been searched.
    if (std::max(dLeft, dRight) > best) {
        return a;
    }
    const int b = referenceWalk(bvh, second, p, vertices, best);
    // The second child's result wins only when it found a triangle strictly nearer; otherwise the
    // first child's result stands.
    return b != -1 ? b : a;
}

int referenceClosest(const BVH& bvh, const Vector3d& p, const std::vector<Vector3d>& vertices,
                     double bound = DBL_MAX) {
    // The bound seeds best, so a triangle counts only when it is strictly nearer than the bound.
    return referenceWalk(bvh, bvh.getRoot(), p, vertices, bound);
}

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
    // A tree that was never built has no root, so the nearest search answers -1 and the radius
    // query clears its output.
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
    // Building from an empty list keeps the earlier tree. The point (4, 0, 1) still finds the
    // second triangle, whose first vertex is 3.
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
        // The leaf box runs from the first triangle's lower corner, (-0.125, -0.125, 0), to the
        // last one's upper corner, at n - 1 + 0.125 in x.
        EXPECT_EQ(leaf.max, Vector3d(n - 1 + 0.125, 0.125, 0));
    }
}

TEST(Bvh, FiveTrianglesSplitTwoAndThree) {
    // The centroids lie at x = 4, 0, 3, 1, 2 for inputs 0 to 4, so the lower two, at x = 0 and 1,
    // are inputs 1 and 3.
    const Soup soup({Vector3d(4, 0, 0), Vector3d(0, 0, 0), Vector3d(3, 0, 0), Vector3d(1, 0, 0),
                     Vector3d(2, 0, 0)});
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    const BVHNode& root = bvh.getNodes()[bvh.getRoot()];
    ASSERT_FALSE(root.isLeaf());
    // The test expects an inner node to hold start -1 and count 1, and the right child's triangles
    // to follow the left child's two.
    EXPECT_EQ(root.start, -1);
    EXPECT_EQ(root.count, 1);
    const BVHNode& left = bvh.getNodes()[root.left];
    const BVHNode& right = bvh.getNodes()[root.right];
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(right.start, 2);
    EXPECT_EQ(right.count, 3);
    EXPECT_EQ(leafInputs(bvh, left), (std::set<int>{1, 3}));
    EXPECT_EQ(leafInputs(bvh, right), (std::set<int>{0, 2, 4}));
    // The parent's box is the union of its children's boxes.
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
    // Each centroid's extent on an axis is the case's extent times the spread of these fractions,
    // which is 1. Lowest x picks inputs 0 and 1, lowest y picks 4 and 3, and lowest z picks 2 (0)
    // and 4 (0.25).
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
// Across the cases, y or z is chosen only when its extent is strictly larger than both others. The
// ties for the largest extent, y with z in {2, 5, 5}, x with another axis, and all three equal,
// all split on x.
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
    // A single leaf keeps input order, and the returned index is a position in getTriangles. The
    // point at z = 1 is equidistant from both triangles, so the earlier one wins in both input
    // orders.
    bvh.build(vertices, {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1), vertices), 0);
    bvh.build(vertices, {{3, 4, 5}, {0, 1, 2}});
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1), vertices), 0);
    // After the swap, index 0 is the triangle at z = 2, so z = 1.5 finds it and z = 0.5 finds
    // index 1.
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 1.5), vertices), 0);
    EXPECT_EQ(bvh.closestTriangle(Vector3d(0.2, 0.2, 0.5), vertices), 1);
}

TEST(Bvh, ZeroRadiusQueryOnALeafBoundaryReturnsThatLeaf) {
    const Soup soup({Vector3d(0, 0, 0), Vector3d(1, 0, 0)});
    BVH bvh;
    bvh.build(soup.vertices, soup.triangles);
    std::vector<int> out;
    // Both triangles share one leaf whose box ends at x = 1.125. The query reports the whole leaf
    // once its box is reached, so triangle 0, about one unit away, is listed even with radius 0.
    bvh.query(Vector3d(1.125, 0.05, 0), 0.0, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
    // At x = 1.25 the leaf box is 0.125 away: radius 0 misses it, and radius 0.125 reaches it
    // exactly and is counted.
    bvh.query(Vector3d(1.25, 0.05, 0), 0.0, out);
    EXPECT_TRUE(out.empty());
    bvh.query(Vector3d(1.25, 0.05, 0), 0.125, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
}

// A triangle list, its tree and points to ask it about.
class BvhFixture : public testing::Test {
protected:
    // This is the brute-force squared distance that every fixture test treats as the true answer.
    double distanceSquared(const Vector3d& p, const Triangle& t) const {
        return (p - closestPointOnTriangle(p, vertices[t.a], vertices[t.b], vertices[t.c]))
            .squaredNorm();
    }

    std::vector<Vector3d> vertices;
    std::vector<Triangle> triangles;
    std::vector<Vector3d> points;
    BVH bvh;
};

// A random soup large enough for several levels, checked against brute force.
class BvhRandomSoup : public BvhFixture {
protected:
    void SetUp() override {
        // The fixed seed makes the soup and the points the same on every run.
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
            // Points are spread over 1.4 times the soup's range, so some lie outside every box.
            points.emplace_back(1.4 * coord(rng), 1.4 * coord(rng), 1.4 * coord(rng));
        }
        bvh.build(vertices, triangles);
    }
};

TEST_F(BvhRandomSoup, BuildsWithinItsReservedNodes) {
    // The test expects the builder to reserve exactly 2n nodes. A tree with at most n leaves needs
    // at most 2n - 1 nodes.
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
        // Distances are compared rather than indices, since two triangles at the same distance
        // would both be correct.
        EXPECT_EQ(distanceSquared(p, bvh.getTriangles()[found]), best);
    }
}

TEST_F(BvhRandomSoup, BoundedSearchAgreesWithTheUnboundedOne) {
    for (double bound : {0.0, 1e-4, 0.01, 0.3, 2.0, 50.0}) {
        for (const Vector3d& p : points) {
            const int nearest = bvh.closestTriangle(p, vertices);
            // A triangle counts as within only when its squared distance is strictly below the
            // bound. Inside the bound the result must be the very index the unbounded search
            // picks, tie choice included.
            const bool within = distanceSquared(p, bvh.getTriangles()[nearest]) < bound;
            EXPECT_EQ(bvh.closestTriangleWithin(p, vertices, bound), within ? nearest : -1);
        }
    }
}

TEST_F(BvhRandomSoup, WalksInTheTreesOrder) {
    for (const Vector3d& p : points) {
        EXPECT_EQ(bvh.closestTriangle(p, vertices), referenceClosest(bvh, p, vertices));
    }
}

TEST_F(BvhRandomSoup, BoundedSearchTellsHowFarThePointIsClear) {
    for (double bound : {0.0, 0.01, 0.3, 2.0}) {
        for (const Vector3d& p : points) {
            double clear = -1.0;
            const int found = bvh.closestTriangleWithin(p, vertices, bound, &clear);
            if (found != -1) {
                // When a triangle is found, clear equals its squared distance.
                EXPECT_EQ(clear, distanceSquared(p, bvh.getTriangles()[found]));
                continue;
            }
            // When nothing is found, clear is at least the bound and no triangle lies nearer than
            // it, so it is a lower limit on the distance to every triangle.
            EXPECT_GE(clear, bound);
            for (const Triangle& t : triangles) {
                EXPECT_GE(distanceSquared(p, t), clear);
            }
        }
    }
}

// The unit cube as a closed mesh, four squares a side on each face, and points where the
// bounded search is most likely to part from the unbounded one: on the surface, at exactly
// the bound's distance, equidistant from two or more faces, deep inside. All values dyadic,
// so distances are exact.
class BvhClosedCube : public BvhFixture {
protected:
    static constexpr int kSquares = 4;
    // h = 1/16, so h squared is 1/256 and every point built from it has an exact distance.
    static constexpr double kThickness = 1.0 / 16;

    void SetUp() override {
        for (int axis = 0; axis < 3; ++axis) {
            for (double side : {0.0, 1.0}) {
                addFace(axis, side);
            }
        }
        bvh.build(vertices, triangles);
        const double h = kThickness;
        for (const Vector3d& v : vertices) {
            points.push_back(v);  // on a corner of several triangles
            // For coordinates 0 and 1 this moves h inward: (0, 0, 0) goes to (h, h, h) and (1, 1,
            // 1) to (1 - h, 1 - h, 1 - h).
            points.push_back(v + Vector3d(h, h, h) - 2.0 * h * v);  // inside, near a corner
        }
        for (const Triangle& t : triangles) {
            const Vector3d& a = vertices[t.a];
            const Vector3d& b = vertices[t.b];
            const Vector3d& c = vertices[t.c];
            const Vector3d normal = (b - a).cross(c - a).normalized();
            points.push_back((a + b) / 2);              // on an edge two triangles share
            // (2a + b + c) / 4 has weights that sum to one, all positive, so the point lies inside
            // the triangle.
            points.push_back((a + b + c) / 4 + a / 4);  // on a face
            // The winding makes each normal point outward, so d = -h places the point inside the
            // cube.
            for (double d : {h, 2 * h, -h, 0.5 * h}) {
                points.push_back((a + b) / 2 + d * normal);  // at exactly d off the surface
            }
        }
        // Off an edge or a corner of the cube, as near each of the faces that meet there.
        for (double x : {-h, 0.5, 1 + h}) {
            for (double y : {-h, 0.25, 1 + h}) {
                points.emplace_back(x, y, -h);
                points.emplace_back(x, y, 1 + 2 * h);
            }
        }
        points.emplace_back(0.5, 0.5, 0.5);    // deep inside: every face far off
        // The point lies 0.375 from the face z = 0 and 0.5 from all the others.
        points.emplace_back(0.5, 0.5, 0.375);  // inside, one face nearer
    }

    // Two triangles per square, counter-clockwise seen from outside.
    void addFace(int axis, double side) {
        // u and v are the two axes after axis in cyclic order, so u cross v points along +axis.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        const int base = static_cast<int>(vertices.size());
        for (int j = 0; j <= kSquares; ++j) {
            for (int i = 0; i <= kSquares; ++i) {
                Vector3d p;
                p[axis] = side;
                p[u] = static_cast<double>(i) / kSquares;
                p[v] = static_cast<double>(j) / kSquares;
                vertices.push_back(p);
            }
        }
        for (int j = 0; j < kSquares; ++j) {
            for (int i = 0; i < kSquares; ++i) {
                // Vertex (i, j) of the face grid sits at j * (kSquares + 1) + i, with b to its
                // right, c above it and d diagonal.
                const int a = base + j * (kSquares + 1) + i;
                const int b = a + 1;
                const int c = a + kSquares + 1;
                const int d = c + 1;
                // On the far side, (b - a) cross (d - a) points along +axis, which is outward. The
                // near side reverses both triangles so its normal points along -axis.
                if (side > 0) {
                    triangles.push_back({a, b, d});
                    triangles.push_back({a, d, c});
                } else {
                    triangles.push_back({a, d, b});
                    triangles.push_back({a, c, d});
                }
            }
        }
    }
};

TEST_F(BvhClosedCube, BoundedSearchAgreesWithTheUnboundedOneWhereItIsHardest) {
    const double h = kThickness;
    // The collider's bound, bounds exactly at the points' distances, and one just above.
    for (double bound : {4 * h * h, h * h, 0.25 * h * h, std::nextafter(h * h, 1.0), 0.0}) {
        for (const Vector3d& p : points) {
            const int nearest = bvh.closestTriangle(p, vertices);
            const bool within = distanceSquared(p, bvh.getTriangles()[nearest]) < bound;
            EXPECT_EQ(bvh.closestTriangleWithin(p, vertices, bound), within ? nearest : -1)
                << "point " << p.transpose() << " bound " << bound;
        }
    }
}

TEST_F(BvhClosedCube, WalksInTheTreesOrderAndTakesTheFirstOfEqualTriangles) {
    for (double bound : {DBL_MAX, 4 * kThickness * kThickness}) {
        for (const Vector3d& p : points) {
            EXPECT_EQ(bvh.closestTriangleWithin(p, vertices, bound),
                      referenceClosest(bvh, p, vertices, bound))
                << "point " << p.transpose() << " bound " << bound;
        }
    }
}

TEST_F(BvhClosedCube, DeepInsideNothingIsWithinTheBound) {
    const double h = kThickness;
    double clear = 0.0;
    // Every face is 0.5 from the centre, 0.25 squared, which is far beyond the bound of 4 h
    // squared = 1/64.
    EXPECT_EQ(bvh.closestTriangleWithin(Vector3d(0.5, 0.5, 0.5), vertices, 4 * h * h, &clear), -1);
    EXPECT_GE(clear, 4 * h * h);
    EXPECT_LE(clear, 0.25);  // no farther than the faces are
}

TEST_F(BvhRandomSoup, QueryFindsEveryTriangleWithinTheRadiusOnce) {
    std::vector<int> out;
    for (const Vector3d& p : points) {
        // The radius is 1, whose square is also 1, so the distance check below can use the squared
        // distance against 1.0.
        bvh.query(p, 1.0, out);
        const std::set<int> found(out.begin(), out.end());
        // The output may hold extra candidates from leaves within reach, but each index must
        // appear only once.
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
