#pragma once

#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/vector_types.h"

namespace Kavri {

class Cloth;
class Solver;

// Turns a grid description or a triangle mesh into particles, distance and bending
// constraints in a solver, and records them in a cloth. Holds no state. A build appends to
// the solver; it never removes what an earlier build added. Every check happens before the
// cloth or the solver changes.
class ClothMesh {
public:
    // Throws std::length_error when rows * cols is negative and std::invalid_argument when
    // the cloth has no material. Other non-positive dimensions build an empty cloth.
    void initGrid(int rows, int cols, double spacing, Cloth& cloth, Solver& solver,
                  const Vector3d& translation, const Quaterniond& rotation);
    // `indices` holds whole triples of vertex numbers: a count that is not a multiple of 3
    // or a cloth without a material throws std::invalid_argument, a vertex number outside
    // `vertices` std::out_of_range.
    void buildFromMesh(const std::vector<Vector3d>& vertices, const std::vector<int>& indices,
                       Cloth& cloth, Solver& solver, const std::string& source,
                       const Vector3d& translation, const Quaterniond& rotation);

    // Gives every particle its mass share of each of its triangles (at least 0.001 per share)
    // and appends one aerodynamic face per triangle.
    void computePhysicalAttributes(Cloth& cloth, Solver& solver) const;
    // Unsigned fold angle of the hinge a-b with wings c and d: 0 flat, pi folded shut.
    double calculateInitialAngle(int a, int b, int c, int d, const Solver& solver) const;
    int getOppositeVertex(const Triangle& triangle, int a, int b) const;
};

}  // namespace Kavri
