#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/state_info.h"

namespace Kavri {

class Solver;
class World;

// Binary snapshots of a built scene's dynamic state (frame, time, world settings, collider
// poses and shapes, particles, constraint multipliers), guarded by a CRC-32. Loading
// overwrites what already exists, matched by index; it creates and removes nothing.
class StateSerializer {
public:
    StateSerializer() = delete;

    static constexpr std::array<std::uint8_t, 6> MAGIC{'K', 'A', 'V', 'R', 'I', 0};
    static constexpr std::uint8_t VERSION = 2;
    // The layout of a snapshot that also holds turned planes' and capsules' whole rotations
    // and deformed meshes' vertices, after the multipliers; written only when one needs it.
    static constexpr std::uint8_t SHAPES_VERSION = 3;
    static constexpr std::uint8_t FLAGS = 0;
    // Larger snapshots are neither saved nor read (a cloth of some 20 million particles).
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

    // Throws std::invalid_argument for an empty or unknown collider and std::runtime_error
    // "Save file too large: <path> (<size> bytes, over 2048 MiB)" for a snapshot over
    // kMaxFileBytes, both before the file is touched; std::runtime_error "Invalid directory."
    // when the file can't be created (or the path names something other than a regular
    // file). False when the write fails; the file is replaced through a temporary, so then
    // the old one is left as it was.
    static bool save(const std::string& path, Solver& solver, World& world);
    // Throws std::runtime_error "File not found." when the file can't be opened. A file the
    // scene can't take is logged and answered with false, and then nothing has changed: the
    // whole file is checked before any of it is applied. Refused so too: a path that is not a
    // regular file, a file over kMaxFileBytes ("Save file too large: <path> (over 2048 MiB)",
    // before a byte is read), and any number in it that is not finite (or a negative
    // thickness), since the scene could not step from it.
    static bool load(const std::string& path, Solver& solver, World& world);
    // Header fields as stored, without any check beyond the size ("File too small"); a path
    // that is not a regular file throws "Not a regular file: <path>".
    static StateInfo getStateInfo(const std::string& path);
    // True for a well-formed snapshot of either current layout; silent, never throws.
    static bool validate(const std::string& path);

    // CRC-32 as zlib and PNG compute it (see Crc32); safe from any thread.
    static std::uint32_t computeCRC32(const std::uint8_t* data, std::size_t length);
    // Does nothing: the table is a compile-time constant. Kept for existing callers.
    static void initCrcTable();
};

}  // namespace Kavri
