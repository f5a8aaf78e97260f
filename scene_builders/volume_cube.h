#pragma once

#include <memory>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri::SceneBuilders {

// A closed cube of eight particles with edge `edge` and its lowest corner at `at`, kept at
// its volume by a rigid volume constraint: a constraint that reports no particles, for
// scenes that mix every kind.
inline void addVolumeCube(Solver& solver, World& world, double edge, const Vector3d& at) {
    std::vector<Vector3d> corners;
    for (int i = 0; i < 8; ++i) {
        corners.push_back(edge * Vector3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    }
    const std::vector<int> faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto cube = std::make_shared<Cloth>("cube", std::make_shared<ClothMaterial>());
    ClothMesh().buildFromMesh(corners, faces, *cube, solver, "cube", at, Quaterniond::Identity());
    solver.addVolumeConstraint(cube->triangles, solver.particles, 0.0);
    world.addCloth(cube);
}

}  // namespace Kavri::SceneBuilders
