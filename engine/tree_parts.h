#pragma once

#include <array>
#include <vector>

#include "engine/bvh.h"
#include "engine/vector_types.h"

namespace Kavri {

// A mesh's tree cut into a few parts, the subtrees a few levels below its root, so that a
// part of the mesh that moves fast (a foot) does not count against places far from it (a
// shoulder). Each part holds a contiguous run of the tree's triangles.
class TreeParts {
public:
    static constexpr int kCount = 8;
    using PerPart = std::array<double, kCount>;

    // The parts of `tree`: fewer for a small tree, the others then empty.
    void cut(const BVH& tree);
    // Each part's squared box distance from x (DBL_MAX for an empty part).
    PerPart boxDistancesSquared(const BVH& tree, const Vector3d& x) const;
    // The longest way a vertex of each part goes from `from` to `to` (0 for an empty part).
    PerPart longestMoves(const BVH& tree, const std::vector<Vector3d>& from,
                         const std::vector<Vector3d>& to);

private:
    std::array<int, kCount> nodes{};
    std::array<int, kCount> firstTriangle{};
    std::array<int, kCount> endTriangle{};
    int count = 0;
    // Kept between calls: no allocation per update.
    std::vector<double> vertexMoves;
    std::vector<PerPart> chunkMoves;
};

}  // namespace Kavri
