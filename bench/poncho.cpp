/*
 * Writes a flat rectangular cloth with a round hole in the middle as an OBJ file of vertices and
 * triangles. A grid of squares at one spacing is laid over the rectangle, and squares touching the
 * hole are dropped. A first pass marks the vertices that kept squares use, a second writes and
 * numbers them, and a third writes two triangles per kept square.
 */
#include "bench/poncho.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

namespace Kavri::Bench {

namespace {

constexpr double kPonchoWidth = 1.2;
constexpr double kPonchoLength = 1.4;

}  // namespace

bool writePoncho(const std::string& path, int across, double height, double holeRadius) {
    // across must be at least 2. The length is cut down to whole spacings, so the cloth can come
    // out a little shorter than 1.4 m.
    const double spacing = kPonchoWidth / (across - 1);
    const int along = static_cast<int>(kPonchoLength / spacing) + 1;
    auto index = [&](int i, int j) { return static_cast<std::size_t>(j) * across + i; };
    auto x = [&](int i) { return -kPonchoWidth / 2 + i * spacing; };
    auto z = [&](int j) { return -kPonchoLength / 2 + j * spacing; };
    // A grid square is cloth unless a corner lies in the hole; a vertex is kept when a square
    // uses it, numbered from 1 as the file counts.
    auto square = [&](int i, int j) {
        for (int di : {0, 1}) {
            for (int dj : {0, 1}) {
                // The test is strict, so a corner exactly on the hole's edge still counts as
                // cloth.
                if (x(i + di) * x(i + di) + z(j + dj) * z(j + dj) < holeRadius * holeRadius) {
                    return false;
                }
            }
        }
        return true;
    };
    // Holds 0 or 1 (used or not) until the vertex pass below overwrites each used entry with its
    // OBJ number.
    std::vector<int> number(index(0, along), 0);
    for (int j = 0; j + 1 < along; ++j) {
        for (int i = 0; i + 1 < across; ++i) {
            if (square(i, j)) {
                number[index(i, j)] = number[index(i + 1, j)] = 1;
                number[index(i, j + 1)] = number[index(i + 1, j + 1)] = 1;
            }
        }
    }
    std::ofstream out(path);
    out << "# A poncho for the dressing benchmark: " << across << " x " << along
        << " grid vertices, a hole for the neck\n";
    int used = 0;
    for (int j = 0; j < along; ++j) {
        for (int i = 0; i < across; ++i) {
            if (number[index(i, j)] == 0) {
                continue;
            }
            // Numbers follow the order the vertex lines are written, so face indices match the
            // file.
            number[index(i, j)] = ++used;
            char line[96];
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", x(i), height, z(j));
            out << line;
        }
    }
    for (int j = 0; j + 1 < along; ++j) {
        for (int i = 0; i + 1 < across; ++i) {
            if (!square(i, j)) {
                continue;
            }
            // a and b lie on row j, c and d on row j + 1.
            const int a = number[index(i, j)], b = number[index(i + 1, j)];
            const int c = number[index(i, j + 1)], d = number[index(i + 1, j + 1)];
            // Diagonals alternate, so the cloth folds alike either way; seen from above (+y)
            // each face runs counter-clockwise.
            const std::array<int, 6> faces = (i + j) % 2 == 0
                                                 ? std::array<int, 6>{a, c, d, a, d, b}
                                                 : std::array<int, 6>{a, c, b, b, c, d};
            out << "f " << faces[0] << ' ' << faces[1] << ' ' << faces[2] << "\nf " << faces[3]
                << ' ' << faces[4] << ' ' << faces[5] << '\n';
        }
    }
    // The stream's fail state is sticky, so this is false if opening or any earlier write failed.
    return static_cast<bool>(out.flush());
}

}  // namespace Kavri::Bench
