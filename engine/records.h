#pragma once

#include <cstdint>
#include <string>
#include <utility>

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
// themselves are added to the solver by the caller. `attachTo` names the collider the pinned
// particles follow; empty, they are held still in the world.
struct Pin {
    PinMode mode = PinMode::NONE;
    double compliance = 0.0;
    double threshold = 0.1;
    std::string attachTo;

    Pin() = default;
    Pin(PinMode m, double c, double t, std::string attach = {})
        : mode(m), compliance(c), threshold(t), attachTo(std::move(attach)) {}

    const PinMode& getPinMode() const { return mode; }
    double getCompliance() const { return compliance; }
    double getThreshold() const { return threshold; }
    void setMode(const PinMode& m) { mode = m; }
    void setCompliance(double c) { compliance = c; }
    void setThreshold(double t) { threshold = t; }
    const std::string& getAttachTo() const { return attachTo; }
    void setAttachTo(const std::string& name) { attachTo = name; }
};

enum class ClothTopology : std::int32_t { GRID = 0, MESH = 1 };

}  // namespace Kavri
