#pragma once

#include <cstdint>

namespace Kavri {

// Three particle indices of one cloth, mesh-collider or volume triangle.
struct Triangle {
    int a = 0;
    int b = 0;
    int c = 0;
};

// Three particle indices of one face the aerodynamic force acts on.
struct AeroFace {
    int a = 0;
    int b = 0;
    int c = 0;
};

// An undirected particle pair, smaller index first; orders lexicographically.
struct Edge {
    int a;
    int b;

    Edge(int i, int j) : a(i < j ? i : j), b(i < j ? j : i) {}

    friend bool operator==(const Edge&, const Edge&) = default;
    friend auto operator<=>(const Edge&, const Edge&) = default;
};

enum class PinMode : std::uint32_t { NONE = 0, TOP_CORNERS = 1, BY_HEIGHT = 2 };

// A cloth's pin setting: stored with the cloth and written to scenes; pin constraints
// themselves are added to the solver by the caller.
struct Pin {
    PinMode mode = PinMode::NONE;
    double compliance = 0.0;
    double threshold = 0.1;

    const PinMode& getPinMode() const { return mode; }
    double getCompliance() const { return compliance; }
    double getThreshold() const { return threshold; }
    void setMode(const PinMode& m) { mode = m; }
    void setCompliance(double c) { compliance = c; }
    void setThreshold(double t) { threshold = t; }
};

enum class ClothTopology : std::int32_t { GRID = 0, MESH = 1 };

}  // namespace Kavri
