#pragma once

#include <memory>
#include <string>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri::SceneBuilders {

// An n x n grid of particles at height 1 in the xz plane, rows going towards +z, joined by
// hand-made structural and shear distance constraints, pinned at the two corners of its
// first row.
struct DistanceSheet {
    int n = 0;
    double spacing = 0.0;
    double structuralCompliance = 0.0;
    double shearCompliance = 0.0;
};

inline void buildDistanceSheet(Solver& solver, const DistanceSheet& sheet) {
    const int n = sheet.n;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            solver.addParticle(Particle(Vector3d(c * sheet.spacing, 1.0, r * sheet.spacing)));
        }
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int i = r * n + c;
            if (c + 1 < n) {
                solver.addDistanceConstraint(i, i + 1, sheet.structuralCompliance);
            }
            if (r + 1 < n) {
                solver.addDistanceConstraint(i, i + n, sheet.structuralCompliance);
            }
            if (r + 1 < n && c + 1 < n) {
                solver.addDistanceConstraint(i, i + n + 1, sheet.shearCompliance);
            }
            if (r + 1 < n && c > 0) {
                solver.addDistanceConstraint(i, i + n - 1, sheet.shearCompliance);
            }
        }
    }
    solver.addPin(0, solver.getParticles()[0].position, 0.0);
    solver.addPin(n - 1, solver.getParticles()[n - 1].position, 0.0);
}

// An n x n cloth of the default material built by the cloth builder at `origin`, turned by
// `orientation`, pinned at the two corners of its first row and added to the world.
inline std::shared_ptr<Cloth> addPinnedGridCloth(Solver& solver, World& world,
                                                 const std::string& name, int n, double spacing,
                                                 const Vector3d& origin,
                                                 const Quaterniond& orientation) {
    auto cloth = std::make_shared<Cloth>(name, std::make_shared<ClothMaterial>());
    ClothMesh().initGrid(n, n, spacing, *cloth, solver, origin, orientation);
    for (int corner : {cloth->getParticleId(0, 0), cloth->getParticleId(0, n - 1)}) {
        solver.addPin(corner, solver.getParticles()[corner].position, 0.0);
    }
    world.addCloth(cloth);
    return cloth;
}

}  // namespace Kavri::SceneBuilders
