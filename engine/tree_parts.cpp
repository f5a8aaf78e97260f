#include "engine/tree_parts.h"

#include <algorithm>
#include <cfloat>

#include "engine/parallel.h"

namespace Kavri {

namespace {

// Three levels below the root: eight parts of a tree large enough.
constexpr int kLevels = 3;

}  // namespace

void TreeParts::cut(const BVH& tree) {
    count = 0;
    if (tree.getRoot() == -1) {
        return;
    }
    const std::vector<BVHNode>& all = tree.getNodes();
    // Depth first, left before right: the parts come in the order of their triangles.
    auto walk = [&](auto&& self, int node, int level) -> void {
        if (level == kLevels || all[node].isLeaf()) {
            int first = node;
            while (!all[first].isLeaf()) {
                first = all[first].left;
            }
            int last = node;
            while (!all[last].isLeaf()) {
                last = all[last].right;
            }
            nodes[count] = node;
            firstTriangle[count] = all[first].start;
            endTriangle[count] = all[last].start + all[last].count;
            ++count;
            return;
        }
        self(self, all[node].left, level + 1);
        self(self, all[node].right, level + 1);
    };
    walk(walk, tree.getRoot(), 0);
}

TreeParts::PerPart TreeParts::boxDistancesSquared(const BVH& tree, const Vector3d& x) const {
    PerPart distances;
    distances.fill(DBL_MAX);
    for (int p = 0; p < count; ++p) {
        const BVHNode& box = tree.getNodes()[nodes[p]];
        distances[p] = ((box.min - x).cwiseMax(x - box.max).cwiseMax(0.0)).squaredNorm();
    }
    return distances;
}

TreeParts::PerPart TreeParts::longestMoves(const BVH& tree, const std::vector<Vector3d>& from,
                                           const std::vector<Vector3d>& to) {
    constexpr int kItemsPerChunk = 2048;
    const int vertices = static_cast<int>(from.size());
    vertexMoves.resize(from.size());
    parallelFor(vertices, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            vertexMoves[i] = (to[i] - from[i]).norm();
        }
    });
    // Chunk by chunk of the tree's triangles, each chunk its own longest per part: the
    // largest of them is the same however the chunks are shared out.
    const std::vector<Triangle>& triangles = tree.getTriangles();
    const int triangleCount = count == 0 ? 0 : endTriangle[count - 1];
    chunkMoves.assign(chunkCount(triangleCount, kItemsPerChunk), PerPart{});
    parallelChunks(triangleCount, kItemsPerChunk, [&](int chunk, int begin, int end) {
        PerPart& longest = chunkMoves[chunk];
        int part = 0;
        for (int t = begin; t < end; ++t) {
            while (t >= endTriangle[part]) {
                ++part;
            }
            const Triangle& triangle = triangles[t];
            longest[part] = std::max({longest[part], vertexMoves[triangle.a],
                                      vertexMoves[triangle.b], vertexMoves[triangle.c]});
        }
    });
    PerPart longest{};
    for (const PerPart& chunk : chunkMoves) {
        for (int p = 0; p < kCount; ++p) {
            longest[p] = std::max(longest[p], chunk[p]);
        }
    }
    return longest;
}

}  // namespace Kavri
