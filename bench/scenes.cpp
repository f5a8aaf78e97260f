#include "bench/scenes.h"

#include <algorithm>
#include <cmath>

#include "engine/aerodynamic_force.h"
#include "engine/gravity_force.h"
#include "scene_builders/grid_sheet.h"
#include "scene_builders/volume_cube.h"

namespace Kavri::Bench {

namespace {

constexpr double kWidth = 2.0;
// The drape's contact thickness at most, and in particle spacings: a thickness above about
// twice the spacing puts grid neighbours in contact at rest and crumples a fine cloth.
constexpr double kDrapeThickness = 0.02;
constexpr double kThicknessPerSpacing = 1.5;
// The sphere sits on the ground at the origin, so a cloth draped on it folds onto the
// ground around it. The cloth starts flat this far above the top of what it falls on.
constexpr double kSphereRadius = 0.5;
constexpr double kDropGap = 0.2;
// Top of the benchmark's mesh collider (a sphere of radius 0.5 centred 0.6 m up).
constexpr double kMeshTop = 1.1;
// The drape-cube's cube: its edge, and its lowest corner on the ground beside the sphere,
// clear of the cloth, so the cube adds its own cost and nothing else.
constexpr double kCubeEdge = 0.3;
const Vector3d kCubeCorner(1.3, 0.0, -0.15);
// A moving collider goes round a circle of this radius at this speed, one step per frame.
constexpr double kCircleRadius = 0.2;
constexpr double kCircleSpeed = 0.5;
constexpr double kFrameTime = 1.0 / 60.0;

// Where a collider that starts at the origin and circles about a point beside it is at the
// given frame.
Vector3d onCircle(int frame) {
    const double angle = kCircleSpeed / kCircleRadius * frame * kFrameTime;
    return kCircleRadius * Vector3d(std::cos(angle) - 1.0, 0.0, std::sin(angle));
}

// A flat grid cloth centred above the origin at the given height, rows going towards -z,
// pinned at the two corners of its first row.
void buildGridCloth(Scene& scene, int n, double height) {
    const double spacing = kWidth / (n - 1);
    // A quarter turn about x lays the cloth's own xy grid horizontally.
    const Quaterniond flat(Eigen::AngleAxisd(-EIGEN_PI / 2, Vector3d::UnitX()));
    scene.cloth =
        SceneBuilders::addPinnedGridCloth(*scene.solver, scene.world, "cloth", n, spacing,
                                          Vector3d(-kWidth / 2, height, kWidth / 2), flat);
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
    SceneBuilders::buildDistanceSheet(*scene.solver, {n, kWidth / (n - 1), 1e-6, 1e-6});
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    return scene;
}

Scene makeDrape(int n) {
    Scene scene = makeDenseDrape(n);
    scene.name = "drape";
    scene.world.setThickness(std::min(kDrapeThickness, kThicknessPerSpacing * kWidth / (n - 1)));
    return scene;
}

Scene makeDenseDrape(int n) {
    Scene scene;
    scene.name = "drape-dense";
    scene.size = n;
    buildGridCloth(scene, n, kSphereRadius + kDropGap);
    scene.world.setThickness(kDrapeThickness);
    scene.world.addSphereCollider(Vector3d::Zero(), kSphereRadius, 0.3, "ball");
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    return scene;
}

Scene makeCubeDrape(int n) {
    Scene scene = makeDrape(n);
    scene.name = "drape-cube";
    SceneBuilders::addVolumeCube(*scene.solver, scene.world, kCubeEdge,
                                 kCubeCorner + Vector3d(0.0, scene.world.getThickness(), 0.0));
    return scene;
}

Scene makeMeshDrape(int n, const std::string& meshPath) {
    Scene scene;
    scene.name = "mesh";
    scene.size = n;
    buildGridCloth(scene, n, kMeshTop + kDropGap);
    scene.world.addMeshCollider(meshPath, 0.3, "mesh");
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    return scene;
}

Scene makeMovingDrape(int n) {
    Scene scene = makeDrape(n);
    scene.name = "drape-moving";
    scene.beforeFrame = [](World& world, int frame) {
        world.moveCollider(0, onCircle(frame), Quaterniond::Identity());
    };
    return scene;
}

Scene makeMovingMeshDrape(int n, const std::string& meshPath) {
    Scene scene = makeMeshDrape(n, meshPath);
    scene.name = "mesh-moving";
    scene.beforeFrame = [](World& world, int frame) {
        const Quaterniond turn(Eigen::AngleAxisd(0.5 * frame * kFrameTime, Vector3d::UnitY()));
        world.moveCollider(0, onCircle(frame), turn);
    };
    return scene;
}

}  // namespace Kavri::Bench
