#pragma once

#include <string>

namespace Kavri::Bench {

// A poncho: a rectangle of cloth 1.2 m wide along x and 1.4 m long along z, `across`
// vertices along its width on a square grid, lying flat at `height` with a round hole of
// `holeRadius` for the neck about the y axis. Written as an OBJ file (vertices and triangles
// only); false when the file cannot be written.
bool writePoncho(const std::string& path, int across, double height, double holeRadius);

}  // namespace Kavri::Bench
