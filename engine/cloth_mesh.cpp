#include "engine/cloth_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "engine/cloth.h"
#include "engine/finite.h"
#include "engine/memory_budget.h"
#include "engine/solver.h"

namespace Kavri {

namespace {

// Rest-angle measurement gives 0 for hinge ends within kCoincidentHingeEnds per component, or
// a wing normal |e x (x - x0)| shorter than kMinRestWingNormal. That is a length, looser than
// the squared cut-off the solve applies (kMinWingNormalSquared, |normal| < 1e-4): a wing with
// a normal between the two gets its measured rest angle, and the solve leaves it alone.
constexpr double kCoincidentHingeEnds = 1e-6;
constexpr double kMinRestWingNormal = 1e-6;

const ClothMaterial& requireMaterial(const Cloth& cloth, const char* who) {
    if (!cloth.material) {
        throw std::invalid_argument(std::string(who) + ": the cloth has no material");
    }
    return *cloth.material;
}

// What a cloth takes per particle and per mesh triangle to be built and stepped, with room to
// spare: the particle, its rest position and adjacency, its share of the constraints, of the
// cloth's lists and of the colour batches the first step makes, and for meshes the edge map.
// A grid measures about 640 bytes per particle once built and 1.7 KB once stepped.
constexpr std::uint64_t kBytesPerParticle = 2048;
constexpr std::uint64_t kBytesPerTriangle = 512;

// Refuses a build that cannot fit before anything is allocated: running out part-way
// through a build of gigabytes leaves too little memory for anything else.
void requireRoom(std::uint64_t bytes, const char* who, const std::string& what) {
    const std::uint64_t budget = memoryBudgetBytes();
    if (bytes > budget) {
        constexpr double kMiB = 1024.0 * 1024.0;
        throw std::length_error(std::string(who) + ": " + what + " needs about " +
                                std::to_string(static_cast<std::uint64_t>(bytes / kMiB)) +
                                " MiB, more than the " +
                                std::to_string(static_cast<std::uint64_t>(budget / kMiB)) +
                                " MiB of memory this process can have");
    }
}

void requirePlacement(const Vector3d& translation, const Quaterniond& rotation, const char* who) {
    requireFinite(translation, who, "translation");
    requireFinite(rotation, who, "rotation");
}

// Moves the lists of a finished build into the cloth; nothing here can fail.
void takeLists(Cloth& staged, Cloth& cloth) noexcept {
    cloth.clear();
    cloth.particleIndices.swap(staged.particleIndices);
    cloth.triangles.swap(staged.triangles);
    cloth.visualEdges.swap(staged.visualEdges);
    cloth.aeroFaces.swap(staged.aeroFaces);
}

Vector3d place(const Vector3d& local, const Vector3d& translation, const Quaterniond& rotation) {
    // The quaternion is applied as given, not normalised.
    return rotation * local + translation;
}

}  // namespace

void ClothMesh::initGrid(int rows, int cols, double spacing, Cloth& cloth, Solver& solver,
                         const Vector3d& translation, const Quaterniond& rotation) {
    // The particle count is the product taken in int: one beyond the int range would give
    // particles indices that int cannot hold, and a negative one cannot be a size. The
    // product is checked before it is narrowed, so an overflow is reported as what it is.
    const long long product = static_cast<long long>(rows) * cols;
    if (product > std::numeric_limits<int>::max()) {
        throw std::length_error("ClothMesh::initGrid: rows * cols is too large");
    }
    if (product < 0) {
        throw std::length_error("ClothMesh::initGrid: rows * cols is negative");
    }
    const int count = static_cast<int>(product);
    const ClothMaterial& material = requireMaterial(cloth, "ClothMesh::initGrid");
    requireFinite(spacing, "ClothMesh::initGrid", "spacing");
    requirePlacement(translation, rotation, "ClothMesh::initGrid");
    const std::size_t particleCount = rows > 0 && cols > 0 ? static_cast<std::size_t>(count) : 0;
    requireRoom(particleCount * kBytesPerParticle, "ClothMesh::initGrid",
                "a grid of " + std::to_string(rows) + " x " + std::to_string(cols) + " particles");
    const double structural = material.structuralCompliance;
    const double shear = material.shearCompliance;
    const double bending = material.bendingCompliance;

    // Built aside and swapped in at the end, so a failure leaves the cloth as it was.
    Cloth staged({}, cloth.material);
    const Solver::BuildMark mark = solver.buildMark();
    try {
        std::vector<int> index;
        index.reserve(particleCount);
        // Room for every particle and constraint first: a grid knows its counts, and growing
        // the arrays step by step would need up to twice the room at its peak.
        const std::size_t total = solver.particles.size() + particleCount;
        solver.particles.reserve(total);
        solver.restPositions.reserve(total);
        solver.adjacency.reserve(total);
        if (particleCount > 0) {
            const auto r = static_cast<std::size_t>(rows);
            const auto c = static_cast<std::size_t>(cols);
            solver.constraints.reserve(solver.constraints.size() + r * (c - 1) + (r - 1) * c +
                                       3 * (r - 1) * (c - 1));
        }
        for (std::size_t k = 0; k < particleCount; ++k) {
            const auto r = static_cast<int>(k / static_cast<std::size_t>(cols));
            const auto c = static_cast<int>(k % static_cast<std::size_t>(cols));
            const Vector3d local(c * spacing, r * spacing, 0.0);
            const int id = solver.addParticle(Particle(place(local, translation, rotation)));
            index.push_back(id);
            staged.addParticleId(id);
        }
        auto at = [&](int r, int c) { return index[static_cast<std::size_t>(r) * cols + c]; };
        auto structuralEdge = [&](int a, int b) {
            solver.addDistanceConstraint(a, b, structural);
            staged.addVisualEdge(a, b);
        };

        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const bool right = c < cols - 1;
                if (r == rows - 1) {
                    if (right) {
                        structuralEdge(at(r, c), at(r, c + 1));
                    }
                    continue;
                }
                if (right) {
                    structuralEdge(at(r, c), at(r, c + 1));
                }
                structuralEdge(at(r, c), at(r + 1, c));
                if (right) {
                    const int p00 = at(r, c);
                    const int p01 = at(r, c + 1);
                    const int p10 = at(r + 1, c);
                    const int p11 = at(r + 1, c + 1);
                    solver.addDistanceConstraint(p00, p11, shear);
                    solver.addDistanceConstraint(p01, p10, shear);
                    // Hinge on the diagonal the cell's two triangles share; a flat cell is at
                    // rest.
                    solver.addBendingConstraint(p00, p11, p01, p10, 0.0, bending);
                    staged.addVisualEdge(p00, p11);
                    staged.addVisualEdge(p01, p10);
                    staged.addTriangle({p00, p01, p11});
                    staged.addTriangle({p00, p11, p10});
                }
            }
        }
        computePhysicalAttributes(staged, solver);
    } catch (...) {
        solver.rollBackTo(mark);
        throw;
    }

    takeLists(staged, cloth);
    cloth.setTopology(ClothTopology::GRID);
    cloth.setGridDimensions(rows, cols);
    cloth.spacing = spacing;
    cloth.translation = translation;
    cloth.rotation = rotation;
}

void ClothMesh::buildFromMesh(const std::vector<Vector3d>& vertices,
                              const std::vector<int>& indices, Cloth& cloth, Solver& solver,
                              const std::string& source, const Vector3d& translation,
                              const Quaterniond& rotation) {
    if (indices.size() % 3 != 0) {
        throw std::invalid_argument("ClothMesh::buildFromMesh: the index count " +
                                    std::to_string(indices.size()) + " is not a multiple of 3");
    }
    for (int i : indices) {
        if (i < 0 || static_cast<std::size_t>(i) >= vertices.size()) {
            throw std::out_of_range("ClothMesh::buildFromMesh: vertex index " + std::to_string(i) +
                                    " is outside the vertex list (size " +
                                    std::to_string(vertices.size()) + ")");
        }
    }
    const ClothMaterial& material = requireMaterial(cloth, "ClothMesh::buildFromMesh");
    for (const Vector3d& v : vertices) {
        requireFinite(v, "ClothMesh::buildFromMesh", "positions");
    }
    requirePlacement(translation, rotation, "ClothMesh::buildFromMesh");
    if (vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("ClothMesh::buildFromMesh: too many vertices");
    }
    requireRoom(vertices.size() * kBytesPerParticle + indices.size() / 3 * kBytesPerTriangle,
                "ClothMesh::buildFromMesh",
                "a mesh of " + std::to_string(vertices.size()) + " vertices and " +
                    std::to_string(indices.size() / 3) + " triangles");
    const double structural = material.structuralCompliance;
    const double bending = material.bendingCompliance;

    // Built aside and swapped in at the end, so a failure leaves the cloth as it was.
    Cloth staged({}, cloth.material);
    staged.source = source;
    const Solver::BuildMark mark = solver.buildMark();
    try {
        std::vector<int> index;
        index.reserve(vertices.size());
        const std::size_t total = solver.particles.size() + vertices.size();
        solver.particles.reserve(total);
        solver.restPositions.reserve(total);
        solver.adjacency.reserve(total);
        for (const Vector3d& v : vertices) {
            const int id = solver.addParticle(Particle(place(v, translation, rotation)));
            staged.addParticleId(id);
            index.push_back(id);
        }

        std::map<Edge, std::vector<int>> edgeTriangles;
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
            const Triangle tri{index[indices[k]], index[indices[k + 1]], index[indices[k + 2]]};
            const int t = static_cast<int>(staged.triangles.size());
            staged.addTriangle(tri);
            for (const Edge edge : {Edge(tri.a, tri.b), Edge(tri.b, tri.c), Edge(tri.c, tri.a)}) {
                auto [it, added] = edgeTriangles.try_emplace(edge);
                if (added) {
                    solver.addDistanceConstraint(edge.a, edge.b, structural);
                    staged.addVisualEdge(edge.a, edge.b);
                }
                it->second.push_back(t);
            }
        }

        for (const auto& [edge, used] : edgeTriangles) {
            if (used.size() != 2) {
                continue;
            }
            const int c = getOppositeVertex(staged.triangles[used[0]], edge.a, edge.b);
            const int d = getOppositeVertex(staged.triangles[used[1]], edge.a, edge.b);
            // The initial fold is the rest state, so the mesh keeps its modelled shape.
            const double angle = calculateInitialAngle(edge.a, edge.b, c, d, solver);
            solver.addBendingConstraint(edge.a, edge.b, c, d, angle, bending);
        }
        computePhysicalAttributes(staged, solver);
    } catch (...) {
        solver.rollBackTo(mark);
        throw;
    }

    takeLists(staged, cloth);
    cloth.source.swap(staged.source);
    cloth.setTopology(ClothTopology::MESH);
    cloth.setGridDimensions(0, 0);
    cloth.translation = translation;
    cloth.rotation = rotation;
}

void ClothMesh::computePhysicalAttributes(Cloth& cloth, Solver& solver) const {
    const double density = requireMaterial(cloth, "ClothMesh::computePhysicalAttributes").density;
    for (const Triangle& t : cloth.triangles) {
        for (int id : {t.a, t.b, t.c}) {
            solver.requireParticle(id);
        }
    }
    const std::vector<Particle>& particles = solver.getParticles();
    for (const Triangle& t : cloth.triangles) {
        const Vector3d& xa = particles[t.a].position;
        const double area =
            0.5 * (particles[t.b].position - xa).cross(particles[t.c].position - xa).norm();
        // The floor gives tiny and degenerate triangles some mass.
        const double share = std::max(0.001, area * density / 3.0);
        solver.addMassToParticle(t.a, share);
        solver.addMassToParticle(t.b, share);
        solver.addMassToParticle(t.c, share);
        cloth.aeroFaces.push_back({t.a, t.b, t.c});
    }
}

double ClothMesh::calculateInitialAngle(int a, int b, int c, int d, const Solver& solver) const {
    for (int id : {a, b, c, d}) {
        solver.requireParticle(id);
    }
    const std::vector<Particle>& particles = solver.getParticles();
    const Vector3d& x0 = particles[a].position;
    const Vector3d e = particles[b].position - x0;
    if (e.cwiseAbs().maxCoeff() <= kCoincidentHingeEnds) {
        return 0.0;
    }
    const Vector3d u = e.cross(particles[c].position - x0);
    const double uLen = u.norm();
    if (uLen < kMinRestWingNormal) {
        return 0.0;
    }
    const Vector3d w = (particles[d].position - x0).cross(e);
    const double wLen = w.norm();
    if (wLen < kMinRestWingNormal) {
        return 0.0;
    }
    return std::acos(std::clamp(u.dot(w) / (uLen * wLen), -1.0, 1.0));
}

int ClothMesh::getOppositeVertex(const Triangle& triangle, int a, int b) const {
    if (triangle.a != a && triangle.a != b) {
        return triangle.a;
    }
    if (triangle.b != a && triangle.b != b) {
        return triangle.b;
    }
    return triangle.c;
}

}  // namespace Kavri
