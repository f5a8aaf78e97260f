/*
 * Tests signedDistances, which fills one signed distance per point for any collider. Each mesh
 * check builds a shape, samples probe points around it, and compares each result with two
 * references: the brute-force minimum over closestPointOnTriangle for the size, and a solid-angle
 * winding number for the sign. The mesh shapes are a torus with seams, a flattened tetrahedron and
 * an open floor. The plane, sphere and capsule are checked after a move, against a projected foot
 * point and a densely sampled axis. Further tests check that results match to the value with 1 and
 * 8 OpenMP threads, that a mesh without triangles is infinitely far, and that mismatched array
 * lengths throw.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/capsule_collider.h"
#include "engine/closest_point.h"
#include "engine/collider_distance.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/sphere_collider.h"

namespace Kavri {
namespace {

using Triangles = std::vector<std::array<int, 3>>;

// Triangles hold indices into vertices; every test builds its MeshCollider from both lists
// unchanged.
struct Mesh {
    std::vector<Vector3d> vertices;
    Triangles triangles;
};

// A closed torus about +y, faces counter-clockwise seen from outside. Its seams keep
// separate vertices at the same positions, as a mesh with texture seams does.
Mesh torus(int around, int across, double big, double small) {
    // Vertices form an (around+1) x (across+1) grid, where grid cell (i, j) is stored at index
    // i*(across+1)+j.
    Mesh mesh;
    for (int i = 0; i <= around; ++i) {
        for (int j = 0; j <= across; ++j) {
            const int ii = i % around;
            const int jj = j % across;
            // The last row and last column copy the first ones: with across=12, vertex (around, 3)
            // copies index 3. The surface closes in space but shares no vertex indices across its
            // seams.
            if (ii != i || jj != j) {
                mesh.vertices.push_back(mesh.vertices[ii * (across + 1) + jj]);
                continue;
            }
            const double theta = 2.0 * std::numbers::pi * i / around;
            const double phi = 2.0 * std::numbers::pi * j / across;
            // ring is the distance from the y axis, from big+small on the outer equator (phi=0) to
            // big-small on the inner one.
            const double ring = big + small * std::cos(phi);
            mesh.vertices.emplace_back(ring * std::cos(theta), small * std::sin(phi),
                                       ring * std::sin(theta));
        }
    }
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const int a = i * (across + 1) + j;
            const int b = a + across + 1;  // next around
            const int c = a + 1;           // next across
            const int d = b + 1;
            // Each cell's corners a, b, c, d are split along b-c, and both halves list their
            // corners in the same turning order, so every face points the same way.
            mesh.triangles.push_back({a, c, b});
            mesh.triangles.push_back({b, c, d});
        }
    }
    return mesh;
}

// A closed, flattened tetrahedron: edges far sharper than a right angle, where the side of
// a point beyond an edge or a corner is not the side of either face alone.
Mesh sharpTetrahedron() {
    // Vertices 0, 1 and 2 form the base in y=0, facing -y. The apex sits only 0.3 above it, so
    // each side meets the base at a thin angle.
    return {{Vector3d(0, 0, 0), Vector3d(2, 0, 0), Vector3d(0, 0, 2), Vector3d(0.5, 0.3, 0.5)},
            {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}};
}

// An open square of 2 x 2 quads in the x-z plane, faces towards +y.
Mesh floorSquare() {
    // Vertex (i, j) sits at x=i-1, z=j-1 and is stored at index j*3+i.
    Mesh mesh;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            mesh.vertices.emplace_back(i - 1.0, 0.0, j - 1.0);
        }
    }
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const int a = j * 3 + i;
            // From a, the corner a+3 is one step in +z and a+1 one step in +x. The cross product
            // (0,0,1) x (1,0,0) gives (0,1,0), so the faces point towards +y.
            mesh.triangles.push_back({a, a + 3, a + 1});
            mesh.triangles.push_back({a + 1, a + 3, a + 4});
        }
    }
    return mesh;
}

// signedDistances takes coordinates flattened as x, y, z triples, with an output already sized to
// one value per point.
std::vector<double> distancesOf(const Collider& collider, const std::vector<Vector3d>& points) {
    std::vector<double> flat;
    for (const Vector3d& p : points) {
        flat.insert(flat.end(), {p.x(), p.y(), p.z()});
    }
    std::vector<double> distances(points.size());
    signedDistances(collider, flat, distances);
    return distances;
}

// Points around and on the surface: anywhere in a box, and just off every vertex and the
// middle of every edge, where the nearest feature is a vertex or an edge.
std::vector<Vector3d> probes(const std::vector<Vector3d>& vertices, const Triangles& triangles) {
    // The fixed seed makes the same probes each call, so two calls on the same mesh compare the
    // same points.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Vector3d low = vertices[0], high = vertices[0];
    for (const Vector3d& v : vertices) {
        low = low.cwiseMin(v);
        high = high.cwiseMax(v);
    }
    // The bounding box is grown by 0.3 on every side, so some probes lie well outside the surface.
    const Vector3d middle = (low + high) / 2.0, half = (high - low) / 2.0 + Vector3d::Constant(0.3);
    std::vector<Vector3d> points;
    for (int i = 0; i < 2000; ++i) {
        points.push_back(middle +
                         half.cwiseProduct(Vector3d(unit(random), unit(random), unit(random))));
    }
    auto nearby = [&](const Vector3d& at) -> Vector3d {
        return at + 0.01 * Vector3d(unit(random), unit(random), unit(random));
    };
    for (const auto& t : triangles) {
        points.push_back(nearby(vertices[t[0]]));
        points.push_back(nearby((vertices[t[0]] + vertices[t[1]]) / 2.0));
    }
    return points;
}

// Returns INFINITY when there are no triangles.
double bruteDistance(const Vector3d& p, const std::vector<Vector3d>& vertices,
                     const Triangles& triangles) {
    double best = INFINITY;
    for (const auto& t : triangles) {
        const Vector3d q =
            closestPointOnTriangle(p, vertices[t[0]], vertices[t[1]], vertices[t[2]]);
        best = std::min(best, (p - q).norm());
    }
    return best;
}

// How many times the surface winds around p: the sum of the triangles' solid angles over
// 4 pi; 1 inside a closed outward mesh, 0 outside.
double winding(const Vector3d& p, const std::vector<Vector3d>& vertices,
               const Triangles& triangles) {
    double sum = 0.0;
    for (const auto& t : triangles) {
        const Vector3d a = vertices[t[0]] - p, b = vertices[t[1]] - p, c = vertices[t[2]] - p;
        const double la = a.norm(), lb = b.norm(), lc = c.norm();
        // This is the triangle solid-angle formula tan(omega/2) = a.(b x c) / (|a||b||c| +
        // (a.b)|c| + (b.c)|a| + (c.a)|b|). Its sign follows the corner order, so faces pointing
        // away from p add and the others subtract.
        sum += 2.0 * std::atan2(a.dot(b.cross(c)),
                                la * lb * lc + a.dot(b) * lc + b.dot(c) * la + c.dot(a) * lb);
    }
    return sum / (4.0 * std::numbers::pi);
}

// The mesh collider's distances against every triangle tried in turn, and its sign
// against the winding number.
void expectClosedMeshDistances(const MeshCollider& mesh, const Triangles& triangles) {
    const std::vector<Vector3d>& vertices = mesh.getWorldVertices();
    const std::vector<Vector3d> points = probes(vertices, triangles);
    const std::vector<double> distances = distancesOf(mesh, points);
    int inside = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double expected = bruteDistance(points[i], vertices, triangles);
        // Comparing with 0.5, halfway between outside and inside, tolerates rounding in the summed
        // angles.
        const bool isInside = winding(points[i], vertices, triangles) > 0.5;
        inside += isInside;
        // This is exact equality, not a tolerance: the collider must find the same nearest
        // distance as the brute-force search.
        ASSERT_EQ(std::abs(distances[i]), expected) << i;
        ASSERT_EQ(distances[i] < 0.0, isInside) << i << " at " << points[i].transpose();
    }
    EXPECT_GT(inside, 20);  // the probes test both sides
}

TEST(ColliderDistance, ClosedMeshesAgainstBruteForce) {
    // The torus adds seams and a hole, and the tetrahedron adds sharp edges and corners.
    for (const Mesh& shape : {torus(24, 12, 1.0, 0.4), sharpTetrahedron()}) {
        const MeshCollider mesh(shape.vertices, shape.triangles, 0.5);
        expectClosedMeshDistances(mesh, shape.triangles);
    }
}

TEST(ColliderDistance, MovedAndDeformedMeshAgainstBruteForce) {
    const Mesh shape = torus(20, 10, 0.8, 0.3);
    MeshCollider mesh(shape.vertices, shape.triangles, 0.5);
    // getWorldVertices then returns the moved vertices, so the brute-force reference follows the
    // collider's pose.
    mesh.transform(Vector3d(0.3, 1.0, -0.2),
                   Quaterniond(Eigen::AngleAxisd(0.7, Vector3d(1, 2, 3).normalized())));
    expectClosedMeshDistances(mesh, shape.triangles);
    std::vector<Vector3d> squashed = shape.vertices;
    for (Vector3d& v : squashed) {
        // Adding 0.2 x squared to y bends the torus, which no rigid move could do.
        v = Vector3d(1.3 * v.x(), 0.6 * v.y() + 0.2 * v.x() * v.x(), v.z());
    }
    mesh.deform(squashed);
    expectClosedMeshDistances(mesh, shape.triangles);
}

TEST(ColliderDistance, OpenMeshIsNegativeBehindItsFaces) {
    const Mesh shape = floorSquare();
    const MeshCollider mesh(shape.vertices, shape.triangles, 0.5);
    const std::vector<Vector3d> points = probes(shape.vertices, shape.triangles);
    const std::vector<double> distances = distancesOf(mesh, points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double expected = bruteDistance(points[i], shape.vertices, shape.triangles);
        // On the open square, the sign comes only from which side of y=0 the point lies.
        ASSERT_EQ(distances[i], points[i].y() < 0.0 ? -expected : expected) << i;
    }
}

TEST(ColliderDistance, MeshWithoutTrianglesIsInfinitelyFar) {
    const MeshCollider mesh({Vector3d::Zero()}, {}, 0.5);
    // One vertex and no triangles leave nothing to be near.
    EXPECT_EQ(distancesOf(mesh, {Vector3d(1, 2, 3)}), std::vector<double>{INFINITY});
}

TEST(ColliderDistance, ShapesAfterMovesAgainstSampledSurfaces) {
    const Quaterniond turn(Eigen::AngleAxisd(0.5, Vector3d(0, 0, 1)));
    PlaneCollider plane(Vector3d(0, 1, 0), Vector3d(0, 2, 0), 0.5);
    plane.transform(Vector3d(0, 0.5, 0), turn);
    SphereCollider sphere(Vector3d(1, 0, 0), 0.5, 0.5);
    sphere.transform(Vector3d(-1, 0.2, 0), turn);
    CapsuleCollider capsule(0.25, Vector3d(0, 0, -1), Vector3d(0, 0, 1), 0.5);
    capsule.transform(Vector3d(0.5, 0.5, 0.5), turn);

    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-2.0, 2.0);
    std::vector<Vector3d> points;
    for (int i = 0; i < 600; ++i) {
        points.emplace_back(unit(random), unit(random), unit(random));
    }
    // The nearest of many points along the axis (a sphere: one point), minus the radius.
    auto sampled = [](const Vector3d& x, const Vector3d& a, const Vector3d& b, double radius) {
        double best = INFINITY;
        for (int k = 0; k <= 20000; ++k) {
            best = std::min(best, (x - (a + (b - a) * (k / 20000.0))).norm());
        }
        return best - radius;
    };
    // The expected plane passes through the moved position (0, 0.5, 0), with the normal (0, 1, 0)
    // turned by turn.
    const std::vector<double> planes = distancesOf(plane, points);
    const std::vector<double> spheres = distancesOf(sphere, points);
    const std::vector<double> capsules = distancesOf(capsule, points);
    const Vector3d normal = turn * Vector3d(0, 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vector3d& x = points[i];
        // The plane's nearest point, and which side of it x is on.
        const Vector3d foot = x - normal * normal.dot(x - Vector3d(0, 0.5, 0));
        const double side = (x - foot).dot(normal) < 0.0 ? -1.0 : 1.0;
        EXPECT_NEAR(planes[i], side * (x - foot).norm(), 1e-12);
        EXPECT_NEAR(spheres[i], sampled(x, sphere.getCenter(), sphere.getCenter(), 0.5), 1e-12);
        EXPECT_NEAR(capsules[i], sampled(x, capsule.getStart(), capsule.getEnd(), 0.25), 1e-7);
    }
}

TEST(ColliderDistance, SameBitsOnAnyNumberOfThreads) {
    const Mesh shape = torus(24, 12, 1.0, 0.4);
    const MeshCollider mesh(shape.vertices, shape.triangles, 0.5);
    const std::vector<Vector3d> points = probes(shape.vertices, shape.triangles);
    // The thread count is saved and restored so that later tests run with the default.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<double> alone = distancesOf(mesh, points);
    omp_set_num_threads(8);
    const std::vector<double> shared = distancesOf(mesh, points);
    omp_set_num_threads(threads);
    EXPECT_EQ(alone, shared);
}

TEST(ColliderDistance, RefusesMismatchedLengths) {
    const SphereCollider sphere(Vector3d::Zero(), 1.0, 0.5);
    // Two coordinates make no whole x, y, z triple for the one distance slot.
    std::vector<double> points{0.0, 0.0}, distances(1);
    EXPECT_THROW(signedDistances(sphere, points, distances), std::invalid_argument);
}

}  // namespace
}  // namespace Kavri
