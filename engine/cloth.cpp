/*
 * Empties a cloth's lists, tests whether its triangles close a surface, and maps a grid cell to a
 * solver particle index.
 */
#include "engine/cloth.h"

#include <stdexcept>

namespace Kavri {

void Cloth::clear() {
    particleIndices.clear();
    triangles.clear();
    visualEdges.clear();
    aeroFaces.clear();
    edgeMap.clear();
}

bool Cloth::isClosed() const {
    if (triangles.empty()) {
        // A cloth with no triangles counts as closed.
        return true;
    }
    std::map<Edge, int> uses;
    for (const Triangle& t : triangles) {
        ++uses[Edge(t.a, t.b)];
        ++uses[Edge(t.b, t.c)];
        ++uses[Edge(t.c, t.a)];
    }
    for (const auto& [edge, count] : uses) {
        // An edge used once lies on an open border.
        if (count != 2) {
            return false;
        }
    }
    return true;
}

int Cloth::getParticleId(int row, int col) const {
    // The entry is computed in long long, so row * cols cannot overflow before the bounds test.
    // For example, row 2, col 3 with cols 5 reads entry 13.
    const long long entry = static_cast<long long>(row) * cols + col;
    if (row < 0 || col < 0 || col >= cols || entry < 0 ||
        entry >= static_cast<long long>(particleIndices.size())) {
        throw std::out_of_range("Cloth::getParticleId: row " + std::to_string(row) + ", column " +
                                std::to_string(col) + " is outside the grid");
    }
    return particleIndices[entry];
}

}  // namespace Kavri
