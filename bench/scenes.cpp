#include "bench/scenes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/poncho.h"
#include "bench/walking_body.h"
#include "engine/aerodynamic_force.h"
#include "engine/gravity_force.h"
#include "engine/mesh_collider.h"
#include "engine/obj_loader.h"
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
// The rippling floor: a grid mesh a little wider than the cloth on it, its wave a few
// centimetres high, so that every particle lies on a moving slope.
constexpr int kFloorVertices = 120;
constexpr double kFloorWidth = 2.4;
constexpr double kWaveHeight = 0.03;
constexpr double kWaveLength = 1.0;
constexpr double kWaveSpeed = 0.5;
// The poncho: its hole leaves the neck room, it starts this far above where the shoulders
// meet the neck, and its contact thickness is half its 2 cm grid's spacing.
constexpr double kNeckRoom = 0.03;
constexpr double kPonchoDrop = 0.03;
constexpr double kPonchoThickness = 0.01;
constexpr double kBodyFriction = 0.6;

// Where a collider that starts at the origin and circles about a point beside it is at the
// given frame.
Vector3d onCircle(int frame) {
    const double angle = kCircleSpeed / kCircleRadius * frame * kFrameTime;
    return kCircleRadius * Vector3d(std::cos(angle) - 1.0, 0.0, std::sin(angle));
}

// A quarter turn about x lays a cloth's own xy grid horizontally.
Quaterniond flatCloth() {
    return Quaterniond(Eigen::AngleAxisd(-EIGEN_PI / 2, Vector3d::UnitX()));
}

// The wavy floor's vertices, row by row along x then z, with its wave gone `time` seconds
// along +x.
void placeFloorVertices(double time, std::vector<Vector3d>& vertices) {
    const double spacing = kFloorWidth / (kFloorVertices - 1);
    const double waveNumber = 2.0 * EIGEN_PI / kWaveLength;
    std::size_t i = 0;
    for (int row = 0; row < kFloorVertices; ++row) {
        for (int column = 0; column < kFloorVertices; ++column) {
            const double x = column * spacing - kFloorWidth / 2;
            const double height = kWaveHeight * std::sin(waveNumber * (x - kWaveSpeed * time));
            vertices[i++] = Vector3d(x, height, row * spacing - kFloorWidth / 2);
        }
    }
}

// The grid's two triangles per square, counter-clockwise seen from above (+y).
std::vector<std::array<int, 3>> floorTriangles() {
    std::vector<std::array<int, 3>> triangles;
    for (int row = 0; row + 1 < kFloorVertices; ++row) {
        for (int column = 0; column + 1 < kFloorVertices; ++column) {
            const int corner = row * kFloorVertices + column;
            const int below = corner + kFloorVertices;
            triangles.push_back({corner, below, corner + 1});
            triangles.push_back({corner + 1, below, below + 1});
        }
    }
    return triangles;
}

// A flat grid cloth centred above the origin at the given height, rows going towards -z,
// pinned at the two corners of its first row.
void buildGridCloth(Scene& scene, int n, double height) {
    scene.cloth =
        SceneBuilders::addPinnedGridCloth(*scene.solver, scene.world, "cloth", n, kWidth / (n - 1),
                                          Vector3d(-kWidth / 2, height, kWidth / 2), flatCloth());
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

Scene makeWavyFloor(int n) {
    Scene scene;
    scene.name = "floor";
    scene.size = n;
    std::vector<Vector3d> vertices(kFloorVertices * kFloorVertices);
    placeFloorVertices(0.0, vertices);
    auto floor = std::make_shared<MeshCollider>(vertices, floorTriangles(), 0.5);
    floor->setName("floor");
    scene.world.addCollider(floor);
    // Unpinned and level with the wave's crests: it lies on the floor from the first frame.
    scene.cloth = std::make_shared<Cloth>("cloth", std::make_shared<ClothMaterial>());
    ClothMesh().initGrid(n, n, kWidth / (n - 1), *scene.cloth, *scene.solver,
                         Vector3d(-kWidth / 2, kWaveHeight + kDrapeThickness, kWidth / 2),
                         flatCloth());
    scene.world.addCloth(scene.cloth);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    scene.world.setThickness(kDrapeThickness);
    return scene;
}

Scene makeRipplingFloor(int n) {
    Scene scene = makeWavyFloor(n);
    scene.name = "floor-rippling";
    // Kept between frames, as a script would keep its array: the frame computes and
    // deforms, and allocates nothing.
    auto vertices = std::make_shared<std::vector<Vector3d>>(kFloorVertices * kFloorVertices);
    scene.beforeFrame = [vertices](World& world, int frame) {
        placeFloorVertices(frame * kFrameTime, *vertices);
        world.deformCollider(0, *vertices);
    };
    return scene;
}

Scene makeDressing(int across, Wearer wearer) {
    Scene scene;
    scene.name = wearer == Wearer::kNone        ? "poncho"
                 : wearer == Wearer::kStillBody ? "poncho-body"
                                                : "poncho-walking";
    scene.size = across;
    // Written for this run alone (each run has a process of its own) and read back.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kavri_bench_poncho_" + std::to_string(getpid()) + ".obj");
    const bool written = writePoncho(path.string(), across, WalkingBody::kNeckBase + kPonchoDrop,
                                     WalkingBody::kNeckHalfWidth + kNeckRoom);
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    const bool read = written && OBJLoader::load(path.string(), vertices, indices);
    std::filesystem::remove(path);
    if (!read) {
        throw std::runtime_error("could not write and read the poncho at " + path.string());
    }
    scene.cloth = std::make_shared<Cloth>("poncho", std::make_shared<ClothMaterial>());
    ClothMesh().buildFromMesh(vertices, indices, *scene.cloth, *scene.solver, path.string(),
                              Vector3d::Zero(), Quaterniond::Identity());
    scene.world.addCloth(scene.cloth);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    scene.world.setThickness(kPonchoThickness);
    if (wearer == Wearer::kNone) {
        return scene;
    }
    auto body = std::make_shared<const WalkingBody>();
    auto collider = std::make_shared<MeshCollider>(body->getRestVertices(), body->getTriangles(),
                                                   kBodyFriction);
    collider->setName("body");
    scene.world.addCollider(collider);
    if (wearer == Wearer::kWalkingBody) {
        // Kept between frames, as a script keeps its array: posing allocates nothing.
        auto posed = std::make_shared<std::vector<Vector3d>>();
        scene.beforeFrame = [body, posed](World& world, int frame) {
            body->pose(frame * kFrameTime, *posed);
            world.deformCollider(0, *posed);
        };
    }
    return scene;
}

}  // namespace Kavri::Bench
