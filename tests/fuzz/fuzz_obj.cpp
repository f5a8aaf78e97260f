// OBJ meshes: what the importer accepts becomes a mesh cloth and a mesh collider, which then
// meet in one frame. Inputs naming devices stay in: the importer never opens a material
// library.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/mesh_collider.h"
#include "engine/obj_loader.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::writeInput(data, size);
    std::vector<Vector3d> vertices;
    std::vector<int> indices;
    if (!OBJLoader::load(path, vertices, indices)) {
        return 0;
    }

    Solver solver;
    World world;
    auto cloth = std::make_shared<Cloth>("mesh", std::make_shared<ClothMaterial>());
    try {
        ClothMesh().buildFromMesh(vertices, indices, *cloth, solver, path, Vector3d(0.0, 0.01, 0.0),
                                  Quaterniond::Identity());
        world.addCloth(cloth);
    } catch (const std::exception&) {
    }
    std::vector<std::array<int, 3>> triangles;
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        triangles.push_back({indices[k], indices[k + 1], indices[k + 2]});
    }
    try {
        world.addCollider(std::make_shared<MeshCollider>(vertices, triangles, 0.3));
    } catch (const std::exception&) {
    }
    FuzzSupport::stepOnce(solver, world);
    return 0;
}
