/*
 * Checks a face list against its vertices, then triangulates each face in reversed corner order.
 * splitFaceCorners returns each triangle as positions in the index list, and splitFaces maps those
 * positions to vertex indices.
 */
#include "io/alembic/polygon_split.h"

#include <stdexcept>

namespace Kavri::Alembic {

namespace {

// Reads vertices a and b as x, y, z triples; callers pass only indices already checked against the
// vertex count.
float squaredDistance(std::span<const float> points, std::int32_t a, std::int32_t b) {
    const float dx = points[3 * b] - points[3 * a];
    const float dy = points[3 * b + 1] - points[3 * a + 1];
    const float dz = points[3 * b + 2] - points[3 * a + 2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

std::vector<std::array<std::size_t, 3>> splitFaceCorners(std::span<const std::int32_t> counts,
                                                         std::span<const std::int32_t> indices,
                                                         std::span<const float> points) {
    // Any trailing one or two floats are ignored by the integer division.
    const std::size_t vertexCount = points.size() / 3;
    // All indices are checked before any face is split, so squaredDistance never reads outside
    // `points`.
    for (const std::int32_t index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= vertexCount) {
            throw std::invalid_argument("face index " + std::to_string(index) +
                                        " lies outside the " + std::to_string(vertexCount) +
                                        " vertices");
        }
    }
    std::size_t corners = 0;
    std::size_t triangleCount = 0;
    for (const std::int32_t count : counts) {
        // `corners` never exceeds the index count here, so the subtraction cannot wrap. Example:
        // counts {4, 3} with 6 indices fails on the 3, because only 2 indices remain.
        if (count < 0 || static_cast<std::size_t>(count) > indices.size() - corners) {
            throw std::invalid_argument("the face sizes do not match the face index list");
        }
        corners += static_cast<std::size_t>(count);
        // Counts the triangles for the reserve below: a 5-corner face gives 3 triangles, and faces
        // of 0 to 2 corners give none.
        triangleCount += count >= 3 ? static_cast<std::size_t>(count) - 2 : 0;
    }
    // Catches counts whose total falls short of the index list.
    if (corners != indices.size()) {
        throw std::invalid_argument("the face sizes do not match the face index list");
    }

    std::vector<std::array<std::size_t, 3>> triangles;
    triangles.reserve(triangleCount);
    std::size_t start = 0;
    for (const std::int32_t count : counts) {
        const auto n = static_cast<std::size_t>(count);
        // Where corner k of the reversed face sits in the index list.
        auto corner = [&](std::size_t k) { return start + n - 1 - k; };
        if (n == 4) {
            const std::size_t c0 = corner(0);
            const std::size_t c1 = corner(1);
            const std::size_t c2 = corner(2);
            const std::size_t c3 = corner(3);
            // On equal lengths the 1-3 diagonal is used.
            if (squaredDistance(points, indices[c0], indices[c2]) <
                squaredDistance(points, indices[c1], indices[c3])) {
                triangles.push_back({c0, c1, c2});
                triangles.push_back({c0, c2, c3});
            } else {
                triangles.push_back({c0, c1, c3});
                triangles.push_back({c1, c2, c3});
            }
        } else {
            // For n below 3 the loop body never runs. For n = 5 it yields (0,1,2), (0,2,3),
            // (0,3,4) in reversed corners.
            for (std::size_t k = 1; k + 1 < n; ++k) {
                triangles.push_back({corner(0), corner(k), corner(k + 1)});
            }
        }
        // `start` advances past skipped faces too, so later faces still find their corners.
        start += n;
    }
    return triangles;
}

std::vector<std::array<std::int32_t, 3>> splitFaces(std::span<const std::int32_t> counts,
                                                    std::span<const std::int32_t> indices,
                                                    std::span<const float> points) {
    const std::vector<std::array<std::size_t, 3>> corners =
        splitFaceCorners(counts, indices, points);
    std::vector<std::array<std::int32_t, 3>> triangles(corners.size());
    for (std::size_t t = 0; t < corners.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Each corner position is replaced by the vertex index stored there.
            triangles[t][k] = indices[corners[t][k]];
        }
    }
    return triangles;
}

}  // namespace Kavri::Alembic
