#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri::Bench {

// A scene ready to step: the solver, the world and the cloth it holds.
struct Scene {
    std::string name;
    int size = 0;
    std::unique_ptr<Solver> solver = std::make_unique<Solver>();
    World world;
    std::shared_ptr<Cloth> cloth;
    // What the script does before each frame (the frame's number from 1), if anything.
    std::function<void(World&, int)> beforeFrame;
};

// n x n particles joined by structural and shear distance constraints, made by hand, pinned
// at two corners, under gravity.
Scene makeSheet(int n);
// A grid cloth 2 m wide built by the cloth builder, pinned at two corners, under gravity and
// a gusting wind, falling onto a sphere that rests on a ground plane, centred over it. Its
// contact thickness is 2 cm, or 1.5 particle spacings on a finer grid.
Scene makeDrape(int n);
// The drape at 2 cm thickness whatever the spacing: on a fine grid, neighbouring particles
// touch at rest (a stress case for self-collision).
Scene makeDenseDrape(int n);
// The drape with a closed cube kept at its volume resting on the ground beside the sphere.
Scene makeCubeDrape(int n);
// The drape cloth falling onto a triangle-mesh collider read from an OBJ file.
Scene makeMeshDrape(int n, const std::string& meshPath);
// The drape with its sphere circling beneath the cloth at 0.5 m/s, moved every frame.
Scene makeMovingDrape(int n);
// The mesh drape with the mesh circling at 0.5 m/s and turning about its axis, moved every
// frame.
Scene makeMovingMeshDrape(int n, const std::string& meshPath);
// An unpinned grid cloth 2 m wide lying on a floor mesh of 120 x 120 vertices, 2.4 m wide and
// shaped as a sine wave 3 cm high along x, standing still.
Scene makeWavyFloor(int n);
// The wavy floor with its wave travelling along x at 0.5 m/s: every vertex moves, given
// anew by World::deformCollider every frame.
Scene makeRipplingFloor(int n);

// What a poncho is worn on: nothing (it falls freely), the walking body standing still, or
// the body walking on the spot.
enum class Wearer { kNone, kStillBody, kWalkingBody };
// A poncho read from an OBJ file (written for the run, `across` vertices along its 1.2 m
// width, 61 for a 2 cm grid) dropped from just above the shoulders of a closed body of
// 12,000 vertices, which holds it by the neck and shoulders. The walking body is given its
// new vertices by World::deformCollider every frame.
Scene makeDressing(int across, Wearer wearer);

}  // namespace Kavri::Bench
