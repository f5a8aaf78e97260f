#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kavri {

class Solver;
class World;

// What every fuzz target shares: the readers take paths, so each input goes through a
// scratch file; relative paths inside an input resolve against the source tree.
namespace FuzzSupport {

// Once per process: one OpenMP thread, the source tree as working directory, and the
// readers' console lines dropped (they would cost more than the reading itself).
void prepare();

// A file name of this process's own in /dev/shm (else the temporary directory), removed at
// exit.
std::string scratchFile(const std::string& name);

// Replaces the scratch file "input" with the bytes and returns its path.
std::string writeInput(const std::uint8_t* data, std::size_t size);

// One frame of whatever the reader left in the scene, with at most two substeps and two
// iterations, so hostile values it let through meet the solver, colliders and spatial hash.
void stepOnce(Solver& solver, World& world);

}  // namespace FuzzSupport

}  // namespace Kavri
