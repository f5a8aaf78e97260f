/*
 * Exports a cloth as Wavefront OBJ text. Every particle index of the cloth is checked against the
 * solver first, then one vertex is written per entry of the cloth's index list in that order. Each
 * triangle's solver indices are then turned into 1-based positions in that list.
 */
#include "io/obj_exporter.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "io/atomic_file.h"

namespace Kavri {

namespace {

void appendVertex(std::string& text, const Vector3d& p) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "v %g %g %g\n", p.x(), p.y(), p.z());
    text.append(line, static_cast<std::size_t>(n));
}

}  // namespace

void OBJExporter::exportOBJ(const std::string& path, const Cloth& cloth, const Solver& solver) {
    const std::vector<Particle>& particles = solver.getParticles();
    const std::vector<int>& indices = cloth.particleIndices;
    for (int index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= particles.size()) {
            throw std::out_of_range("Cloth particle index " + std::to_string(index) +
                                    " is outside the solver's " + std::to_string(particles.size()) +
                                    " particles");
        }
    }

    // Face-vertex number of a solver index: 1 + its first position in the cloth's list; an
    // index the cloth doesn't hold gets 1.
    std::unordered_map<int, int> numberOf;
    numberOf.reserve(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        // emplace keeps the first position when an index repeats: the duplicate still gets its own
        // "v" line, but faces point at the earlier one.
        numberOf.emplace(indices[k], static_cast<int>(k) + 1);
    }
    auto number = [&numberOf](int v) {
        const auto it = numberOf.find(v);
        return it == numberOf.end() ? 1 : it->second;
    };

    std::string text;
    // Rough bytes per vertex line and per face line; only a capacity hint.
    text.reserve(40 * indices.size() + 24 * cloth.triangles.size());
    for (int index : indices) {
        appendVertex(text, particles[index].getPosition());
    }
    for (const Triangle& t : cloth.triangles) {
        text += "f " + std::to_string(number(t.a)) + " " + std::to_string(number(t.b)) + " " +
                std::to_string(number(t.c)) + "\n";
    }

    // The file is opened only once the whole text exists, so a failure above never touches it.
    AtomicFile::writeText(path, text);
}

}  // namespace Kavri
