// Material and physics presets: each input is read as both kinds, then a small cloth built
// from the material steps once under the physics, with gravity and wind acting on it.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/aerodynamic_force.h"
#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/config_loader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::writeInput(data, size);
    auto material = std::make_shared<ClothMaterial>();
    try {
        ConfigLoader::loadMaterial(path, *material);
    } catch (const std::exception&) {
    }
    Solver solver;
    World world;
    try {
        ConfigLoader::loadPhysics(path, solver, world);
    } catch (const std::exception&) {
    }

    auto cloth = std::make_shared<Cloth>("sheet", material);
    ClothMesh().initGrid(3, 3, 0.1, *cloth, solver, Vector3d(0.0, 0.2, 0.0),
                         Quaterniond::Identity());
    world.addCloth(cloth);
    world.addForce(std::make_shared<GravityForce>(world.gravity));
    world.addForce(
        std::make_shared<AerodynamicForce>(cloth->getAeroFaces(), world.wind, world.airDensity));
    world.addPlaneCollider(Vector3d::Zero(), Vector3d(0.0, 1.0, 0.0), 0.5, "floor");
    FuzzSupport::stepOnce(solver, world);
    return 0;
}
