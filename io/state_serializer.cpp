/*
 * Saves and loads binary snapshots of a solver and world. A snapshot holds a 32-byte header, the
 * world settings, one record per collider, one per particle, the constraint multipliers, and, on
 * the shapes version, one shape state per collider. save() sizes the file first, writes it in one
 * buffer and patches a CRC over the whole of it. load() reads the file within SnapshotLimit and
 * runs parse() to check everything against the live scene into a Snapshot. Only then does it run
 * apply(), so a file that parse() refuses leaves the scene as it was. validate() and
 * getStateInfo() look at a file without a scene.
 */
#include "io/state_serializer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/regular_file.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/atomic_file.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/collider_record.h"
#include "io/collider_shape_state.h"
#include "io/crc32.h"
#include "io/logger.h"
#include "io/snapshot_limit.h"

namespace Kavri {

namespace {

// Header layout: magic in bytes 0-5, version at 6, flags at 7, frame at 8, time at 12, particle
// count at 20, CRC at 24 and a reserved word at 28.
constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t CRC_OFFSET = 24;
// Gravity, wind, air density, thickness and the collider count.
constexpr std::size_t SETTINGS_SIZE = 24 + 24 + 8 + 8 + 4;
// Position and old position (three doubles each) plus the inverse mass: 7 doubles of 8 bytes.
constexpr std::size_t PARTICLE_RECORD_SIZE = 56;
constexpr std::size_t COUNT_SIZE = 4;
constexpr std::size_t MULTIPLIER_SIZE = 8;

// Each count the file stores takes at least one byte of it, so a file within the limit keeps
// every count within the 32 bits it is stored in.
static_assert(StateSerializer::kMaxFileBytes <= std::numeric_limits<std::uint32_t>::max());

// The line or message for a file that opened by name but could not be read as a snapshot.
std::string unreadable(RegularFile::Status status, const std::string& path) {
    // CannotOpen never reaches here, because both callers throw "File not found." for it first.
    switch (status) {
        case RegularFile::Status::NotRegular:
            return "Not a regular file: " + path;
        case RegularFile::Status::TooLarge:
            return "Save file too large: " + path + " (over " + SnapshotLimit::describe() + ")";
        default:
            return "Could not read file: " + path;
    }
}

std::uint32_t readU32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Little-endian: the byte at offset holds the lowest 8 bits.
        v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return v;
}

bool hasMagic(const std::vector<std::uint8_t>& bytes) {
    // Callers first check that the buffer holds at least HEADER_SIZE bytes, so the magic lies
    // inside it.
    return std::equal(StateSerializer::MAGIC.begin(), StateSerializer::MAGIC.end(), bytes.begin());
}

// CRC of the whole buffer with its CRC field read as zero; the buffer is left as it was.
bool crcMatches(std::vector<std::uint8_t>& bytes) {
    const std::uint32_t stored = readU32At(bytes, CRC_OFFSET);
    std::array<std::uint8_t, 4> saved;
    std::copy_n(bytes.begin() + CRC_OFFSET, 4, saved.begin());
    // save() computed its CRC while this field was still zero, so the check must see zeros there
    // too.
    std::fill_n(bytes.begin() + CRC_OFFSET, 4, 0);
    const std::uint32_t computed = StateSerializer::computeCRC32(bytes.data(), bytes.size());
    std::copy(saved.begin(), saved.end(), bytes.begin() + CRC_OFFSET);
    return stored == computed;
}

bool isKnownVersion(std::uint8_t version) {
    // Both layouts load; the shapes version only adds the shape states at the end.
    return version == StateSerializer::VERSION || version == StateSerializer::SHAPES_VERSION;
}

// Whether the snapshot needs the layout that holds collider shape states; called once the
// records have checked every collider.
bool needsShapeStates(const World& world) {
    return std::any_of(world.colliders.begin(), world.colliders.end(),
                       [](const auto& collider) { return ColliderShapeState::needed(*collider); });
}

// The exact length of the snapshot save() writes; throws as ColliderRecord::write does.
std::size_t snapshotSize(const Solver& solver, const World& world) {
    // Example: no colliders, 10 particles and 20 constraints give 32 + 68 + 560 + 4 + 160 = 824
    // bytes.
    std::size_t size = HEADER_SIZE + SETTINGS_SIZE;
    for (const auto& collider : world.colliders) {
        size += ColliderRecord::size(collider.get());
    }
    size += PARTICLE_RECORD_SIZE * solver.particles.size();
    size += COUNT_SIZE + MULTIPLIER_SIZE * solver.constraints.size();
    // Shape states are all or nothing: once one collider needs one, every collider's state is
    // counted.
    if (needsShapeStates(world)) {
        for (const auto& collider : world.colliders) {
            size += ColliderShapeState::size(*collider);
        }
    }
    return size;
}

// Everything a snapshot will write into the scene, gathered before anything is written.
// Particles and multipliers stay in the file buffer; only their offsets are kept.
struct Snapshot {
    std::int32_t frame = 0;
    double time = 0.0;
    Vector3d gravity;
    Vector3d wind;
    double airDensity = 0.0;
    double thickness = 0.0;
    std::vector<ColliderRecord> colliders;
    // Empty states (no turn, no deform) unless the file holds them.
    std::vector<ColliderShapeState> shapes;
    // apply() reads from these offsets into the file buffer, so the buffer must outlive the
    // Snapshot.
    std::size_t particleOffset = 0;
    std::size_t constraintOffset = 0;
};

// A restored scene must be able to step: every setting a number, the thickness not negative.
bool settingsValid(const Snapshot& snapshot) {
    const char* field = nullptr;
    // Only the first bad field in this order is logged; a NaN thickness fails the same test as a
    // negative one.
    if (!std::isfinite(snapshot.time)) {
        field = "time";
    } else if (!snapshot.gravity.allFinite()) {
        field = "gravity";
    } else if (!snapshot.wind.allFinite()) {
        field = "wind";
    } else if (!std::isfinite(snapshot.airDensity)) {
        field = "air density";
    } else if (!(std::isfinite(snapshot.thickness) && snapshot.thickness >= 0.0)) {
        field = "thickness";
    }
    if (field) {
        Logger::error(std::string("Invalid ") + field + " in save file.");
        return false;
    }
    return true;
}

// True when every double stored in bytes [begin, end) is a finite number.
bool allFinite(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end) {
    ByteReader reader(bytes);
    reader.seek(begin);
    double value = 0.0;
    // Stops at end or when the reader runs out; the ranges passed hold whole doubles.
    while (reader.position() < end && reader.readDouble(value)) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// Runs every check in file order and logs the first failure; changes nothing.
bool parse(std::vector<std::uint8_t>& bytes, const Solver& solver, const World& world,
           Snapshot& snapshot) {
    // A file too short for a header is refused without a log line.
    if (bytes.size() < HEADER_SIZE) {
        return false;
    }
    if (!hasMagic(bytes)) {
        Logger::error("Invalid magic number.");
        return false;
    }
    if (!crcMatches(bytes)) {
        Logger::error("CRC mismatch.");
        return false;
    }
    // The header reads below are unchecked because the buffer holds at least HEADER_SIZE bytes.
    ByteReader reader(bytes);
    reader.seek(StateSerializer::MAGIC.size());
    std::uint8_t version = 0;
    std::uint32_t particleCount = 0;
    reader.readU8(version);
    reader.skip(1);  // flags carry nothing yet
    reader.readI32(snapshot.frame);
    reader.readDouble(snapshot.time);
    reader.readU32(particleCount);
    // Skips past the CRC and reserved words; the CRC was already checked.
    reader.seek(HEADER_SIZE);
    // The version is checked only after the CRC, so a damaged version byte reports as a CRC
    // mismatch.
    if (!isKnownVersion(version)) {
        Logger::error("Version mismatch");
        return false;
    }

    if (!reader.readVector(snapshot.gravity) || !reader.readVector(snapshot.wind) ||
        !reader.readDouble(snapshot.airDensity) || !reader.readDouble(snapshot.thickness)) {
        return false;
    }
    if (!settingsValid(snapshot)) {
        return false;
    }
    std::uint32_t colliderCount = 0;
    if (!reader.readU32(colliderCount)) {
        return false;
    }
    // A file may hold fewer collider records than the scene has colliders; the colliders past its
    // count keep their state.
    if (colliderCount > world.colliders.size()) {
        Logger::error("Not enough collider slots: '" + std::to_string(colliderCount) +
                      "' rather than '" + std::to_string(world.colliders.size()) + "'");
        return false;
    }
    snapshot.colliders.resize(colliderCount);
    // Sized with the records so that apply() can pair both by index.
    snapshot.shapes.resize(colliderCount);
    for (std::uint32_t i = 0; i < colliderCount; ++i) {
        // Each record is read against the collider in the same slot of the scene.
        if (!snapshot.colliders[i].read(reader, world.colliders[i].get())) {
            return false;
        }
    }

    // The count came from the header before the version check but is compared only now, in file
    // order.
    if (particleCount != solver.particles.size()) {
        Logger::error("Particles size mismatch: '" + std::to_string(particleCount) +
                      "' rather than '" + std::to_string(solver.particles.size()) + "'");
        return false;
    }
    snapshot.particleOffset = reader.position();
    // skip fails when the file is shorter than the records; for example, 10 particles need 560
    // bytes.
    if (!reader.skip(PARTICLE_RECORD_SIZE * particleCount)) {
        return false;
    }
    if (!allFinite(bytes, snapshot.particleOffset, reader.position())) {
        Logger::error("Invalid number in the save file's particles.");
        return false;
    }
    std::uint32_t constraintCount = 0;
    if (!reader.readU32(constraintCount)) {
        return false;
    }
    if (constraintCount != solver.constraints.size()) {
        Logger::error("Constraints size mismatch: '" + std::to_string(constraintCount) +
                      "' rather than '" + std::to_string(solver.constraints.size()) + "'");
        return false;
    }
    snapshot.constraintOffset = reader.position();
    if (!reader.skip(sizeof(double) * std::size_t{constraintCount})) {
        return false;
    }
    if (!allFinite(bytes, snapshot.constraintOffset, reader.position())) {
        Logger::error("Invalid number in the save file's constraint multipliers.");
        return false;
    }
    // Only the shapes version reads these states; other versions end after the multipliers.
    if (version == StateSerializer::SHAPES_VERSION) {
        for (std::uint32_t i = 0; i < colliderCount; ++i) {
            if (!snapshot.shapes[i].read(reader, *world.colliders[i])) {
                return false;
            }
        }
    }
    return true;
}

// Cannot fail: parse() has checked every count and length against the scene and the file.
void apply(const std::vector<std::uint8_t>& bytes, const Snapshot& snapshot, Solver& solver,
           World& world) {
    solver.frame = snapshot.frame;
    solver.time = snapshot.time;
    world.gravity = snapshot.gravity;
    world.wind = snapshot.wind;
    world.airDensity = snapshot.airDensity;
    world.thickness = snapshot.thickness;
    for (std::size_t i = 0; i < snapshot.colliders.size(); ++i) {
        snapshot.colliders[i].apply(*world.colliders[i]);
        snapshot.shapes[i].apply(*world.colliders[i]);
    }
    ByteReader reader(bytes);
    reader.seek(snapshot.particleOffset);
    // Particles are read in the solver's order, the same order that save() writes them.
    for (Particle& particle : solver.particles) {
        Vector3d position;
        Vector3d oldPosition;
        double inverseMass = 0.0;
        reader.readVector(position);
        reader.readVector(oldPosition);
        reader.readDouble(inverseMass);
        particle.setPosition(position);
        particle.setOldPosition(oldPosition);
        particle.setInverseMass(inverseMass);
    }
    reader.seek(snapshot.constraintOffset);
    // One multiplier per constraint, matched by position in solver.constraints.
    for (const auto& constraint : solver.constraints) {
        double lambda = 0.0;
        reader.readDouble(lambda);
        constraint->setLambda(lambda);
    }
}

}  // namespace

// The table is a compile-time constant; nothing is left to fill.
void StateSerializer::initCrcTable() {}

std::uint32_t StateSerializer::computeCRC32(const std::uint8_t* data, std::size_t length) {
    return Crc32::compute(data, length);
}

bool StateSerializer::save(const std::string& path, Solver& solver, World& world) {
    // Refused before anything is allocated or written: load would refuse the file.
    const std::size_t size = snapshotSize(solver, world);
    // Example: with the limit lowered to 1000 through SnapshotLimit::overrideForTesting, the
    // 824-byte scene above saves and a 1024-byte one throws.
    if (size > SnapshotLimit::maxFileBytes()) {
        throw std::runtime_error("Save file too large: " + path + " (" + std::to_string(size) +
                                 " bytes, over " + SnapshotLimit::describe() + ")");
    }
    const bool withShapes = needsShapeStates(world);
    ByteWriter out(size);
    out.writeBytes(MAGIC.data(), MAGIC.size());
    out.writeU8(withShapes ? SHAPES_VERSION : VERSION);
    out.writeU8(FLAGS);
    out.writeI32(solver.frame);
    out.writeDouble(solver.time);
    // The counts fit their 32 bits because the size check above bounds them.
    out.writeU32(static_cast<std::uint32_t>(solver.particles.size()));
    out.writeU32(0);  // CRC, filled in last
    out.writeU32(0);  // reserved

    out.writeVector(world.gravity);
    out.writeVector(world.wind);
    out.writeDouble(world.airDensity);
    out.writeDouble(world.thickness);
    out.writeU32(static_cast<std::uint32_t>(world.colliders.size()));
    for (const auto& collider : world.colliders) {
        ColliderRecord::write(out, collider.get());
    }

    for (const Particle& particle : solver.particles) {
        out.writeVector(particle.getPosition());
        out.writeVector(particle.getOldPosition());
        out.writeDouble(particle.getInverseMass());
    }
    out.writeU32(static_cast<std::uint32_t>(solver.constraints.size()));
    for (const auto& constraint : solver.constraints) {
        out.writeDouble(constraint->getLambda());
    }
    if (withShapes) {
        for (const auto& collider : world.colliders) {
            ColliderShapeState::write(out, *collider);
        }
    }
    // Computed over every byte, the header included, once everything else is written.
    out.patchU32(CRC_OFFSET, computeCRC32(out.bytes.data(), out.bytes.size()));

    switch (AtomicFile::write(path, out.bytes.data(), out.bytes.size())) {
        case AtomicFile::Status::Written:
            return true;
        case AtomicFile::Status::CannotCreate:
            throw std::runtime_error("Invalid directory.");
        case AtomicFile::Status::WriteFailed:
            break;
    }
    return false;
}

bool StateSerializer::load(const std::string& path, Solver& solver, World& world) {
    std::vector<std::uint8_t> bytes;
    const RegularFile::Status status =
        RegularFile::read(path, SnapshotLimit::maxFileBytes(), bytes);
    // A file that cannot be opened throws, while any other read failure is logged and returns
    // false.
    if (status == RegularFile::Status::CannotOpen) {
        throw std::runtime_error("File not found.");
    }
    if (status != RegularFile::Status::Read) {
        Logger::error(unreadable(status, path));
        return false;
    }
    Snapshot snapshot;
    // parse() only reads the scene, so a false return leaves the solver and world untouched.
    if (!parse(bytes, solver, world, snapshot)) {
        return false;
    }
    apply(bytes, snapshot, solver, world);
    return true;
}

StateInfo StateSerializer::getStateInfo(const std::string& path) {
    // The header is all it shows, so that is all it reads.
    std::vector<std::uint8_t> bytes;
    // The size limit is not passed here; only HEADER_SIZE bytes are asked for.
    const RegularFile::Status status = RegularFile::readHead(path, HEADER_SIZE, bytes);
    if (status == RegularFile::Status::CannotOpen) {
        throw std::runtime_error("File not found.");
    }
    if (status != RegularFile::Status::Read) {
        throw std::runtime_error(unreadable(status, path));
    }
    if (bytes.size() < HEADER_SIZE) {
        throw std::runtime_error("File too small");
    }
    ByteReader reader(bytes);
    // Offset 6 is the version byte, right after the magic.
    reader.seek(6);
    StateInfo info;
    reader.readU8(info.version);
    reader.skip(1);
    reader.readU32(info.frame);
    reader.readDouble(info.timestamp);
    reader.readI32(info.particle_count);
    return info;
}

// Checks the file on its own, without a scene, so counts that differ from a scene's are not caught
// here.
bool StateSerializer::validate(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (RegularFile::read(path, SnapshotLimit::maxFileBytes(), bytes) !=
            RegularFile::Status::Read ||
        bytes.size() < HEADER_SIZE || !hasMagic(bytes) || !crcMatches(bytes)) {
        return false;
    }
    // Offset 6 is the version byte; the size check above keeps it in range.
    return isKnownVersion(bytes[6]);
}

}  // namespace Kavri
