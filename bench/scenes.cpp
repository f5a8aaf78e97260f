#include "bench/scenes.h"

#include "engine/cloth_mesh.h"
#include "engine/force.h"

namespace Kavri::Bench {

namespace {

constexpr double kWidth = 2.0;

void pinTopCorners(Solver& solver, const Cloth& cloth, int n) {
    for (int id : {cloth.getParticleId(0, 0), cloth.getParticleId(0, n - 1)}) {
        solver.addPin(id, solver.getParticles()[id].position, 0.0);
    }
}

// A grid cloth hanging in the xy plane (rows going down), 1.5 m above the origin.
void buildGridCloth(Scene& scene, int n) {
    scene.cloth = std::make_shared<Cloth>("cloth", std::make_shared<ClothMaterial>());
    const double spacing = kWidth / (n - 1);
    // A quarter turn about x lays the cloth's own xy grid horizontally.
    const Quaterniond flat(Eigen::AngleAxisd(-EIGEN_PI / 2, Vector3d::UnitX()));
    ClothMesh().initGrid(n, n, spacing, *scene.cloth, *scene.solver,
                         Vector3d(-kWidth / 2, 1.5, -kWidth / 2), flat);
    pinTopCorners(*scene.solver, *scene.cloth, n);
    scene.world.addCloth(scene.cloth);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    scene.world.setWind(Vector3d(1.5, 0.0, 0.5));
    scene.world.addForce(std::make_shared<AerodynamicForce>(
        scene.cloth->getAeroFaces(), scene.world.getWind(), scene.world.getAirDensity()));
}

}  // namespace

Scene makeSheet(int n) {
    Scene scene;
    scene.name = "sheet";
    scene.size = n;
    Solver& solver = *scene.solver;
    const double spacing = kWidth / (n - 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            solver.addParticle(Particle(Vector3d(c * spacing, 1.0, r * spacing)));
        }
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int i = r * n + c;
            if (c + 1 < n) {
                solver.addDistanceConstraint(i, i + 1, 1e-6);
            }
            if (r + 1 < n) {
                solver.addDistanceConstraint(i, i + n, 1e-6);
            }
            if (r + 1 < n && c + 1 < n) {
                solver.addDistanceConstraint(i, i + n + 1, 1e-6);
            }
            if (r + 1 < n && c > 0) {
                solver.addDistanceConstraint(i, i + n - 1, 1e-6);
            }
        }
    }
    solver.addPin(0, solver.getParticles()[0].position, 0.0);
    solver.addPin(n - 1, solver.getParticles()[n - 1].position, 0.0);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    return scene;
}

Scene makeDrape(int n) {
    Scene scene;
    scene.name = "drape";
    scene.size = n;
    buildGridCloth(scene, n);
    scene.world.addSphereCollider(Vector3d(0.0, 0.6, 0.0), 0.5, 0.3, "ball");
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    return scene;
}

Scene makeMeshDrape(int n, const std::string& meshPath) {
    Scene scene;
    scene.name = "mesh";
    scene.size = n;
    buildGridCloth(scene, n);
    scene.world.addMeshCollider(meshPath, 0.3, "mesh");
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    return scene;
}

}  // namespace Kavri::Bench
