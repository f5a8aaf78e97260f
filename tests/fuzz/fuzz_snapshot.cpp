// Snapshots applied to a small scene that holds a cloth and one collider of each kind.
// Every input is read as it is and once more with its checksum made right, so mutations
// reach the blocks behind the CRC. A rejected snapshot must leave the scene as it was.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/mesh_collider.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/state_serializer.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

namespace {

struct Scene {
    Solver solver;
    World world;
};

std::unique_ptr<Scene> makeScene() {
    auto scene = std::make_unique<Scene>();
    auto cloth =
        std::make_shared<Cloth>("sheet", std::make_shared<ClothMaterial>(0.1, 1e-6, 1e-6, 0.01));
    ClothMesh().initGrid(3, 3, 0.1, *cloth, scene->solver, Vector3d(0.0, 1.0, 0.0),
                         Quaterniond::Identity());
    scene->world.addCloth(cloth);
    scene->world.addSphereCollider(Vector3d(0.0, 0.5, 0.0), 0.25, 0.3, "ball");
    scene->world.addPlaneCollider(Vector3d::Zero(), Vector3d(0.0, 1.0, 0.0), 0.5, "floor");
    scene->world.addCapsuleCollider(Vector3d(0.5, 0.0, 0.0), Vector3d(0.5, 1.0, 0.0), 0.1, 0.2,
                                    "pole");
    const std::vector<Vector3d> vertices{
        {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const std::vector<std::array<int, 3>> triangles{{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    auto mesh = std::make_shared<MeshCollider>(vertices, triangles, 0.4);
    mesh->setName("block");
    scene->world.addCollider(mesh);
    return scene;
}

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Everything a snapshot stores, as the saver writes it.
std::vector<char> stateOf(Scene& scene) {
    static const std::string path = FuzzSupport::scratchFile("state");
    StateSerializer::save(path, scene.solver, scene.world);
    return readAll(path);
}

void loadAndStep(const std::string& path) {
    static const std::vector<char> pristine = stateOf(*makeScene());
    auto scene = makeScene();
    if (!StateSerializer::load(path, scene->solver, scene->world) && stateOf(*scene) != pristine) {
        std::abort();  // a refused snapshot changed the scene
    }
    FuzzSupport::stepOnce(scene->solver, scene->world);
}

void storeCrc(std::vector<std::uint8_t>& bytes) {
    std::fill_n(bytes.begin() + 24, 4, 0);
    const std::uint32_t crc = StateSerializer::computeCRC32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[24 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
}

// Seeds for the corpus: the scene at rest, after a few frames, and with fewer colliders
// than the scene holds. Written when KAVRI_FUZZ_WRITE_SEEDS names a directory, given as an
// absolute path since the target has entered the source tree by then.
void writeSeeds(const std::string& directory) {
    auto rest = makeScene();
    StateSerializer::save(directory + "/rest.snap", rest->solver, rest->world);
    auto moved = makeScene();
    moved->world.moveCollider(0, Vector3d(0.1, 0.2, 0.0), Quaterniond(0.9, 0.1, 0.3, 0.2));
    moved->world.moveCollider(3, Vector3d(0.0, 0.1, 0.0), Quaterniond(0.8, 0.0, 0.6, 0.0));
    for (int frame = 0; frame < 3; ++frame) {
        moved->solver.update(moved->world, 1.0 / 60.0);
    }
    StateSerializer::save(directory + "/moved.snap", moved->solver, moved->world);
    auto fewer = makeScene();
    fewer->world.colliders.resize(2);
    StateSerializer::save(directory + "/two_colliders.snap", fewer->solver, fewer->world);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::prepare();
    if (const char* directory = std::getenv("KAVRI_FUZZ_WRITE_SEEDS")) {
        writeSeeds(directory);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::writeInput(data, size);
    try {
        (void)StateSerializer::getStateInfo(path);
    } catch (const std::runtime_error&) {
        // "File too small": the only refusal a readable file gets.
    }
    (void)StateSerializer::validate(path);
    loadAndStep(path);

    if (size >= 32) {
        std::vector<std::uint8_t> bytes(data, data + size);
        storeCrc(bytes);
        loadAndStep(FuzzSupport::writeInput(bytes.data(), bytes.size()));
    }
    return 0;
}
