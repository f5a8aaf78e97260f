#include "tests/fuzz/fuzz_support.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri::FuzzSupport {

namespace {

std::vector<std::string> scratchFiles;

void removeScratchFiles() {
    for (const std::string& path : scratchFiles) {
        std::remove(path.c_str());
    }
}

}  // namespace

void prepare() {
    // One thread: a team per colouring pass costs more than these small scenes, and a
    // finding must replay the same way.
    omp_set_num_threads(1);
    std::filesystem::current_path(KAVRI_SOURCE_DIR);
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    std::atexit(removeScratchFiles);
}

// In memory where the machine has it: the writers flush every file to the disk, which would
// cost more than everything else a run does.
std::filesystem::path scratchFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

std::string scratchFile(const std::string& name) {
    static const std::filesystem::path folder = scratchFolder();
    const std::string path =
        (folder / ("kavri_fuzz_" + std::to_string(getpid()) + "_" + name)).string();
    if (std::find(scratchFiles.begin(), scratchFiles.end(), path) == scratchFiles.end()) {
        scratchFiles.push_back(path);
    }
    return path;
}

std::string writeInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchFile("input");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void stepOnce(Solver& solver, World& world) {
    // Counts as loaded, zero and negative ones included, but never a long frame.
    solver.setSubsteps(std::min(solver.getSubsteps(), 2));
    solver.setIterations(std::min(solver.getIterations(), 2));
    // A small table: walking the solver's 10007 buckets would cost more than these scenes,
    // and a crowded table takes the queries through more of their paths.
    solver.spatialHash = SpatialHash(101, 0.08);
    solver.update(world, 1.0 / 60.0);
}

}  // namespace Kavri::FuzzSupport
