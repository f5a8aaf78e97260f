// Scene files: the header summary, then a full load into a fresh solver and world, then one
// frame of whatever the load built (a failed load keeps what it added, and that must still
// step). Paths to devices, FIFOs and /proc files stay in: the readers refuse them unread.

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/solver.h"
#include "engine/world.h"
#include "io/scene_loader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

namespace {

constexpr double kMaxGridSide = 64.0;

// A grid side beyond kMaxGridSide only makes the run slow; the loader builds whatever size
// it is asked for, so such inputs are skipped rather than read.
bool bounded(const json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if ((key == "rows" || key == "cols") && member.is_number() &&
                !(std::abs(member.get<double>()) <= kMaxGridSide)) {
                return false;
            }
            if (!bounded(member)) {
                return false;
            }
        }
    } else if (value.is_array()) {
        for (const json& element : value) {
            if (!bounded(element)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!bounded(json::parse(data, data + size, nullptr, false))) {
        return -1;  // not added to the corpus
    }
    const std::string path = FuzzSupport::writeInput(data, size);
    try {
        (void)SceneLoader::getSceneHeader(path);
    } catch (const std::exception&) {
    }
    Solver solver;
    World world;
    try {
        SceneLoader::loadScene(path, solver, world);
    } catch (const std::exception&) {
    }
    FuzzSupport::stepOnce(solver, world);
    return 0;
}
