/*
 * Tests ClothMesh as it builds a cloth into a Solver from a grid or a triangle list. It checks the
 * order and compliance of the distance and bending constraints appended to the solver, the visual
 * edges, triangles and aero faces stored on the Cloth, particle masses, placement by translation
 * and quaternion, rebuilding on top of an earlier build, and refused input, which must throw and
 * leave both objects unchanged. describe turns the solver's constraints into strings so that a
 * whole constraint sequence compares in one assertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "engine/bending_constraint.h"
#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/distance_constraint.h"
#include "engine/solver.h"

namespace Kavri {
namespace {

constexpr double kPi = std::numbers::pi;

// Density comes first. TwoByTwoOrder shows the second value as the compliance of grid edges and
// the third as the compliance of cell diagonals.
std::shared_ptr<ClothMaterial> material(double density = 0.1) {
    return std::make_shared<ClothMaterial>(density, 1e-6, 2e-6, 3e-3);
}

void grid(int rows, int cols, double spacing, Cloth& cloth, Solver& solver) {
    ClothMesh().initGrid(rows, cols, spacing, cloth, solver, Vector3d::Zero(),
                         Quaterniond::Identity());
}

// The file name is only stored as cloth.source, as QuadOrder checks.
void mesh(const std::vector<Vector3d>& vertices, const std::vector<int>& indices, Cloth& cloth,
          Solver& solver) {
    ClothMesh().buildFromMesh(vertices, indices, cloth, solver, "quad.obj", Vector3d::Zero(),
                              Quaterniond::Identity());
}

// Each constraint as text: "d a-b c" (distance, compliance) or "b a b c d rest c" (bending).
std::vector<std::string> describe(const Solver& solver) {
    // std::to_string prints six decimals, so 1e-6 reads "0.000001" and a rest angle of 0 reads
    // "0.000000". The expected strings are built with the same function so that the formats match.
    std::vector<std::string> out;
    for (const auto& c : solver.constraints) {
        const auto ids = c->getParticleIds();
        if (auto* d = dynamic_cast<const DistanceConstraint*>(c.get())) {
            out.push_back("d " + std::to_string(ids[0]) + "-" + std::to_string(ids[1]) + " " +
                          std::to_string(d->getCompliance()));
        } else if (auto* b = dynamic_cast<const BendingConstraint*>(c.get())) {
            out.push_back("b " + std::to_string(ids[0]) + " " + std::to_string(ids[1]) + " " +
                          std::to_string(ids[2]) + " " + std::to_string(ids[3]) + " " +
                          std::to_string(b->getRestAngle()));
        } else {
            out.push_back("?");
        }
    }
    return out;
}

std::vector<int> flatten(const std::vector<Triangle>& triangles) {
    std::vector<int> out;
    for (const Triangle& t : triangles) {
        out.insert(out.end(), {t.a, t.b, t.c});
    }
    return out;
}

std::vector<int> flatten(const std::vector<AeroFace>& faces) {
    std::vector<int> out;
    for (const AeroFace& f : faces) {
        out.insert(out.end(), {f.a, f.b, f.c});
    }
    return out;
}

// Particles are row-major: id = row * cols + col, with columns along x and rows along y. The
// constraints come cell by cell, and each is immediately followed by its visual edge in the same
// order.
TEST(ClothMeshGrid, TwoByTwoOrder) {
    Solver solver;
    Cloth cloth("g", material());
    grid(2, 2, 0.1, cloth, solver);
    ASSERT_EQ(solver.particles.size(), 4u);
    EXPECT_EQ(solver.particles[1].position, Vector3d(0.1, 0, 0));
    EXPECT_EQ(solver.particles[2].position, Vector3d(0, 0.1, 0));
    // s is the grid-edge compliance and sh the diagonal compliance; the diagonals 0-3 and 1-2 use
    // sh.
    const std::string s = std::to_string(1e-6), sh = std::to_string(2e-6);
    EXPECT_EQ(describe(solver),
              (std::vector<std::string>{"d 0-1 " + s, "d 0-2 " + s, "d 0-3 " + sh, "d 1-2 " + sh,
                                        "b 0 3 1 2 0.000000", "d 1-3 " + s, "d 2-3 " + s}));
    EXPECT_EQ(cloth.visualEdges, (std::vector<unsigned>{0, 1, 0, 2, 0, 3, 1, 2, 1, 3, 2, 3}));
    // The cell is split along the diagonal 0-3. The bending "b 0 3 1 2" hinges on that shared
    // edge, with 1 and 2 as the opposite corners.
    EXPECT_EQ(flatten(cloth.triangles), (std::vector<int>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(flatten(cloth.aeroFaces), (std::vector<int>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(cloth.particleIndices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(cloth.topology, ClothTopology::GRID);
    EXPECT_EQ(cloth.rows, 2);
    EXPECT_EQ(cloth.cols, 2);
    EXPECT_EQ(cloth.spacing, 0.1);
}

// Negative sizes count as zero in the expected values. None of these cases has a negative product
// rows x cols; RefusedBuildsChangeNothing expects that case to throw.
TEST(ClothMeshGrid, CountsFollowTheDimensions) {
    struct Case {
        int rows, cols;
    };
    for (const Case& k : {Case{1, 1}, Case{1, 5}, Case{5, 1}, Case{3, 4}, Case{7, 2}, Case{0, 4},
                          Case{4, 0}, Case{-3, 0}, Case{-2, -3}}) {
        Solver solver;
        Cloth cloth("g", material());
        grid(k.rows, k.cols, 0.5, cloth, solver);
        const int r = std::max(k.rows, 0), c = std::max(k.cols, 0);
        // Worked for 3x4: cells = 2 * 3 = 6 and structural = 3 * 3 + 2 * 4 = 17. That gives 17 + 2
        // * 6 = 29 distances, 6 bendings, 12 triangles and 58 edge indices.
        const int cells = std::max(r - 1, 0) * std::max(c - 1, 0);
        const int structural = (r > 0 && c > 0) ? r * (c - 1) + (r - 1) * c : 0;
        int distances = 0, bendings = 0;
        for (const auto& con : solver.constraints) {
            distances += dynamic_cast<DistanceConstraint*>(con.get()) != nullptr;
            bendings += dynamic_cast<BendingConstraint*>(con.get()) != nullptr;
        }
        const std::string name = std::to_string(k.rows) + "x" + std::to_string(k.cols);
        EXPECT_EQ(static_cast<int>(solver.particles.size()), r * c) << name;
        // Each cell adds its two diagonals to the grid edges.
        EXPECT_EQ(distances, structural + 2 * cells) << name;
        EXPECT_EQ(bendings, cells) << name;
        EXPECT_EQ(static_cast<int>(cloth.triangles.size()), 2 * cells) << name;
        EXPECT_EQ(cloth.aeroFaces.size(), cloth.triangles.size()) << name;
        // Two indices per distance constraint.
        EXPECT_EQ(cloth.visualEdges.size(), 2 * (structural + 2 * cells)) << name;
        // rows and cols are stored as given, even when negative.
        EXPECT_EQ(cloth.rows, k.rows) << name;
        EXPECT_EQ(cloth.cols, k.cols) << name;
    }
}

TEST(ClothMeshGrid, PlacementUsesTheQuaternionAsGiven) {
    Solver solver;
    Cloth cloth("g", material());
    const Quaterniond quarter(Eigen::AngleAxisd(kPi / 2, Vector3d::UnitZ()));
    ClothMesh().initGrid(1, 2, 1.0, cloth, solver, Vector3d(0, 0, 5), quarter);
    // A quarter turn about z takes particle 1 from (1, 0, 0) to (0, 1, 0), and the translation
    // then adds z = 5.
    EXPECT_NEAR((solver.particles[1].position - Vector3d(0, 1, 5)).norm(), 0.0, 1e-12);
    EXPECT_TRUE(cloth.rotation.isApprox(quarter));
    EXPECT_EQ(cloth.translation, Vector3d(0, 0, 5));

    // Not normalised: (x, y, z, w) = (0, 0, 1, 1) scales as well as turns.
    Solver scaled;
    // Eigen's constructor takes (w, x, y, z). With w = z = 1 the rotation-matrix entries are R00 =
    // 1 - 2z² = -1 and R10 = 2(xy + wz) = 2, so (1, 0, 0) lands at (-1, 2, 0). The same cloth is
    // reused with a fresh solver.
    ClothMesh().initGrid(1, 2, 1.0, cloth, scaled, Vector3d::Zero(), Quaterniond(1, 0, 0, 1));
    EXPECT_NEAR((scaled.particles[1].position - Vector3d(-1, 2, 0)).norm(), 0.0, 1e-12);
}

// Each triangle adds a share to each of its corners on top of a base mass of 1. Above the floor:
// area 0.5 × density 3 / 3 corners = 0.5. Below it: 0.005 × 0.1 / 3 ≈ 0.00017, which is replaced
// by the expected 0.001.
TEST(ClothMeshMass, SharesHaveAFloor) {
    struct Case {
        const char* name;
        double spacing, density, share;
    };
    for (const Case& k :
         {Case{"below the floor", 0.1, 0.1, 0.001}, Case{"above the floor", 1.0, 3.0, 0.5}}) {
        Solver solver;
        Cloth cloth("g", material(k.density));
        grid(2, 2, k.spacing, cloth, solver);
        // Particles 0 and 3 lie in both triangles, 1 and 2 in one.
        EXPECT_NEAR(1.0 / solver.particles[0].inverseMass, 1.0 + 2 * k.share, 1e-12) << k.name;
        EXPECT_NEAR(1.0 / solver.particles[1].inverseMass, 1.0 + k.share, 1e-12) << k.name;
    }
}

// A single row has only the 3 edges between its 4 particles, so no share is added and every
// inverse mass stays at 1.
TEST(ClothMeshMass, OneRowHasNoTrianglesNoMassNoFaces) {
    Solver solver;
    Cloth cloth("g", material());
    grid(1, 4, 0.1, cloth, solver);
    EXPECT_EQ(solver.constraints.size(), 3u);
    EXPECT_TRUE(cloth.triangles.empty());
    EXPECT_TRUE(cloth.aeroFaces.empty());
    for (const Particle& p : solver.particles) {
        EXPECT_EQ(p.inverseMass, 1.0);
    }
}

// Vertex i becomes particle i + 1. Edges are added in order of first appearance: triangle 0,1,2
// gives 1-2, 2-3 and 1-3, and triangle 0,2,3 adds only 3-4 and 1-4. All of them use the grid-edge
// compliance.
TEST(ClothMeshFromMesh, QuadOrder) {
    Solver solver;
    solver.addParticle(Particle(Vector3d(9, 9, 9)));  // mesh particles start at 1
    Cloth cloth("m", material());
    cloth.spacing = 0.25;
    mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, cloth, solver);
    const std::string s = std::to_string(1e-6);
    EXPECT_EQ(describe(solver),
              (std::vector<std::string>{"d 1-2 " + s, "d 2-3 " + s, "d 1-3 " + s, "d 3-4 " + s,
                                        "d 1-4 " + s, "b 1 3 2 4 0.000000"}));
    EXPECT_EQ(cloth.visualEdges, (std::vector<unsigned>{1, 2, 2, 3, 1, 3, 3, 4, 1, 4}));
    EXPECT_EQ(flatten(cloth.triangles), (std::vector<int>{1, 2, 3, 1, 3, 4}));
    EXPECT_EQ(flatten(cloth.aeroFaces), flatten(cloth.triangles));
    EXPECT_EQ(cloth.particleIndices, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(cloth.topology, ClothTopology::MESH);
    EXPECT_EQ(cloth.source, "quad.obj");
    // A mesh build sets rows to 0 and keeps the spacing that was set beforehand.
    EXPECT_EQ(cloth.rows, 0);
    EXPECT_EQ(cloth.spacing, 0.25);
}

// Edge 0-1 lies in three triangles and gets no bending. Edge 1-2, shared by the first and last
// triangles, bends with opposite corners 0 and 5.
TEST(ClothMeshFromMesh, OnlyEdgesSharedByTwoTrianglesBend) {
    // Three triangles on the edge 0-1 (non-manifold) and one more sharing 1-2 with the first.
    Solver solver;
    Cloth cloth("m", material());
    mesh({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}, {1.5, 1, 0}},
         {0, 1, 2, 1, 0, 3, 0, 1, 4, 2, 1, 5}, cloth, solver);
    std::vector<std::string> bends;
    for (const std::string& d : describe(solver)) {
        if (d[0] == 'b') {
            // The first nine characters keep the four ids and drop the printed angle.
            bends.push_back(d.substr(0, 9));
        }
    }
    EXPECT_EQ(bends, (std::vector<std::string>{"b 1 2 0 5"}));
}

// The fourth vertex swings the second triangle about the shared edge 0-2. At (1, 0, 0) it
// coincides with vertex 1, folding the pair shut.
TEST(ClothMeshFromMesh, FoldedRestAngles) {
    struct Case {
        const char* name;
        Vector3d fourth;
        double angle;
    };
    for (const Case& k :
         {Case{"flat", Vector3d(0, 1, 0), 0.0}, Case{"right angle", Vector3d(0, 0, 1), kPi / 2},
          Case{"folded shut", Vector3d(1, 0, 0), kPi}}) {
        Solver solver;
        Cloth cloth("m", material());
        mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, k.fourth}, {0, 1, 2, 0, 2, 3}, cloth, solver);
        auto* b = dynamic_cast<BendingConstraint*>(solver.constraints.back().get());
        ASSERT_NE(b, nullptr) << k.name;
        EXPECT_NEAR(b->getRestAngle(), k.angle, 1e-7) << k.name;
    }
}

TEST(ClothMeshHelpers, InitialAngleAndOppositeVertex) {
    Solver solver;
    for (const Vector3d& p : {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0.5, 1, 0),
                              Vector3d(0.5, 2, 0), Vector3d(5e-7, -5e-7, 1e-6)}) {
        solver.addParticle(Particle(p));
    }
    const ClothMesh builder;
    // Reading the first two ids as the hinge, as the bending strings do, vertices 2 and 3 lie on
    // the same side of 0-1 in one plane, so the fold is π.
    EXPECT_NEAR(builder.calculateInitialAngle(0, 1, 2, 3, solver), kPi, 1e-12);
    // Edge 0-4 is only about 1.2e-6 long, and the angle comes back as exactly 0.
    EXPECT_EQ(builder.calculateInitialAngle(0, 4, 2, 3, solver), 0.0);
    EXPECT_EQ(builder.calculateInitialAngle(0, 1, 2, 0, solver), 0.0);
    // Id 5 is past the four particles, and the lookup throws instead of reading out of bounds.
    EXPECT_THROW(builder.calculateInitialAngle(0, 1, 2, 5, solver), std::out_of_range);

    struct Case {
        Triangle t;
        int a, b, opposite;
    };
    // getOppositeVertex returns the corner other than a and b; in the last case, b = 9 is not a
    // corner at all.
    for (const Case& k : {Case{{4, 5, 6}, 5, 6, 4}, Case{{4, 5, 6}, 4, 6, 5},
                          Case{{4, 5, 6}, 5, 4, 6}, Case{{4, 4, 6}, 4, 9, 6}}) {
        EXPECT_EQ(builder.getOppositeVertex(k.t, k.a, k.b), k.opposite);
    }
}

// A 2x3 grid adds 6 particles and 13 constraints: 7 grid edges, 4 diagonals and 2 bendings. The
// solver keeps the earlier 4 particles and 7 constraints, while the cloth's lists are replaced.
TEST(ClothMeshRebuild, AppendsToTheSolverAndReplacesTheCloth) {
    Solver solver;
    Cloth cloth("g", material());
    grid(2, 2, 0.1, cloth, solver);
    grid(2, 3, 0.1, cloth, solver);
    EXPECT_EQ(solver.particles.size(), 10u);
    EXPECT_EQ(solver.constraints.size(), 7u + 13u);
    EXPECT_EQ(cloth.particleIndices, (std::vector<int>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(cloth.triangles.size(), 4u);
    EXPECT_EQ(cloth.aeroFaces.size(), 4u);
}

// A refused build leaves the cloth and the solver exactly as an earlier build left them.
TEST(ClothMeshErrors, RefusedBuildsChangeNothing) {
    const std::vector<Vector3d> quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const auto noMaterial = std::shared_ptr<ClothMaterial>();
    // Each attempt builds a 2x2 cloth, optionally drops its material afterwards, snapshots the
    // state, runs the build through check, and compares everything against the snapshot.
    auto attempt = [&](const char* name, bool dropMaterial, auto build, auto check) {
        Solver solver;
        Cloth cloth("kept", material());
        grid(2, 2, 0.1, cloth, solver);
        if (dropMaterial) {
            cloth.setMaterial(noMaterial);
        }
        const auto particles = solver.particles;
        const auto indices = cloth.particleIndices;
        const auto edges = cloth.visualEdges;
        check([&] { build(cloth, solver); });
        EXPECT_EQ(solver.particles.size(), particles.size()) << name;
        EXPECT_EQ(solver.particles[0].inverseMass, particles[0].inverseMass) << name;
        EXPECT_EQ(solver.constraints.size(), 7u) << name;
        EXPECT_EQ(cloth.particleIndices, indices) << name;
        EXPECT_EQ(cloth.visualEdges, edges) << name;
        EXPECT_EQ(cloth.triangles.size(), 2u) << name;
        EXPECT_EQ(cloth.aeroFaces.size(), 2u) << name;
        EXPECT_EQ(cloth.topology, ClothTopology::GRID) << name;
        EXPECT_EQ(cloth.rows, 2) << name;
        // The grid build left source empty; only a mesh build would set it.
        EXPECT_EQ(cloth.source, "") << name;
    };
    auto invalid = [](auto f) { EXPECT_THROW(f(), std::invalid_argument); };
    auto outOfRange = [](auto f) { EXPECT_THROW(f(), std::out_of_range); };
    auto tooLong = [](auto f) { EXPECT_THROW(f(), std::length_error); };
    auto fromMesh = [&](std::vector<int> indices) {
        // indices is captured by value because the returned lambda outlives fromMesh's parameter.
        return [&quad, indices](Cloth& c, Solver& s) { mesh(quad, indices, c, s); };
    };

    attempt("index count not a multiple of 3", false, fromMesh({0, 1, 2, 0}), invalid);
    // Index 4 is one past the four vertices.
    attempt("vertex index past the list", false, fromMesh({0, 1, 2, 0, 2, 4}), outOfRange);
    attempt("negative vertex index", false, fromMesh({0, 1, 2, -1, 2, 3}), outOfRange);
    attempt("mesh without material", true, fromMesh({0, 1, 2}), invalid);
    attempt(
        "grid without material", true, [](Cloth& c, Solver& s) { grid(3, 3, 0.1, c, s); }, invalid);
    // A product rows x cols of -6 is refused as too long rather than as an invalid argument.
    attempt(
        "negative rows x cols", false, [](Cloth& c, Solver& s) { grid(-2, 3, 0.1, c, s); },
        tooLong);
    // 100000 x 100000 = 1e10, which exceeds the int range.
    attempt(
        "rows x cols beyond the int range", false,
        [](Cloth& c, Solver& s) { grid(100000, 100000, 0.1, c, s); }, tooLong);
    // Recomputing masses alone also needs the material and is refused without it.
    attempt(
        "grid physical attributes without material", true,
        [](Cloth& c, Solver& s) { ClothMesh().computePhysicalAttributes(c, s); }, invalid);
}

}  // namespace
}  // namespace Kavri
