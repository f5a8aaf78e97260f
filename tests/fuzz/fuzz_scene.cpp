// Scene files: the header summary, then a full load into a fresh solver and world, then one
// frame of whatever the load built (a failed load keeps what it added, and that must still
// step). Paths to devices, FIFOs and /proc files stay in: the readers refuse them unread.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/scene_loader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

// Among the seeds: the full test scene with an odd value in one of its positions (those
// that reach code no other seed does), and with values nested 20000 deep where the loader
// reads.

namespace {

constexpr double kMaxGridSide = 64.0;
// Sizes from here on are outside the integer range, which the loader refuses without
// building anything: they stay in.
constexpr double kRefusedGridSide = 2147483648.0;

// A grid side beyond kMaxGridSide only makes the run slow; the loader builds whatever size
// it is asked for, so such inputs are skipped rather than read. The walk keeps its own
// stack: inputs nest far deeper than a recursion could follow.
bool bounded(const json& document) {
    std::vector<const json*> pending{&document};
    while (!pending.empty()) {
        const json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) {
                if ((key == "rows" || key == "cols") && member.is_number()) {
                    const double side = std::abs(member.get<double>());
                    if (side > kMaxGridSide && side < kRefusedGridSide) {
                        return false;
                    }
                }
                pending.push_back(&member);
            }
        } else if (value.is_array()) {
            for (const json& element : value) {
                pending.push_back(&element);
            }
        }
    }
    return true;
}

// Whatever the load did, finished or not, every particle it left belongs to a cloth of the
// world.
void expectNoStrayParticles(const Solver& solver, const World& world) {
    std::size_t held = 0;
    for (const auto& cloth : world.cloths) {
        held += cloth->particleIndices.size();
    }
    if (held != solver.particles.size()) {
        std::fprintf(stderr, "%zu particles, %zu held by cloths\n", solver.particles.size(), held);
        std::abort();
    }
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
    expectNoStrayParticles(solver, world);
    FuzzSupport::stepOnce(solver, world);
    return 0;
}
