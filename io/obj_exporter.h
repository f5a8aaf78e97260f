#pragma once

#include <string>

namespace Kavri {

class Cloth;
class Solver;

// Writes one cloth's current shape as Wavefront OBJ text: a "v" line per particle of the
// cloth and an "f" line per triangle, numbered by position in the cloth's own particle list.
class OBJExporter {
public:
    // Throws std::out_of_range, before the file is touched, when a particle index of the
    // cloth lies outside the solver's particles; std::runtime_error "Could not open file: "
    // or "Could not write file: " followed by the path when the file can't be written; the
    // file is replaced through a temporary, so then the old one is left as it was.
    static void exportOBJ(const std::string& path, const Cloth& cloth, const Solver& solver);
};

}  // namespace Kavri
