/*
 * Tests the binary snapshot StateSerializer saves and loads. The file is a 32-byte header (magic,
 * version, frame, time, particle count, CRC), then gravity, wind, air density, thickness and a
 * collider count, one record per collider, the particles and the constraint multipliers. Helpers
 * read and patch little-endian fields of a saved file, recompute its checksum, build and perturb a
 * scene with one collider of each kind, and capture what load logs to std::cout. The tests pin the
 * byte layout and file sizes and bit-for-bit round trips. They also check that damaged, truncated,
 * mismatched or oversized files are refused without changing the target, and that a restored scene
 * steps on exactly as the original did.
 */
#include "io/state_serializer.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/capsule_collider.h"
#include "engine/gravity_force.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"
#include "io/scene_loader.h"
#include "io/snapshot_limit.h"
#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file, in binary mode, into a byte vector.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content with exactly these bytes.
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Assembles four bytes at offset as a little-endian 32-bit value, lowest byte first, whatever the
// host's byte order; the bytes 14, 0, 0, 0 give 14.
std::uint32_t u32At(const Bytes& b, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(b[offset + i]) << (8 * i);
    }
    return v;
}

// Writes v at offset, lowest byte first; the four bytes must already exist in b.
void putU32(Bytes& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Assembles eight little-endian bytes and reinterprets their bits as a double, so a NaN or a
// signed zero comes through unchanged.
double doubleAt(const Bytes& b, std::size_t offset) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) {
        u |= static_cast<std::uint64_t>(b[offset + i]) << (8 * i);
    }
    return std::bit_cast<double>(u);
}

// Rewrites the CRC field so that an edited file gets past the checksum.
void fixCrc(Bytes& b) {
    // The checksum covers the whole file with its own field at 24 set to zero, so the field is
    // cleared before summing and then filled in; b needs at least 28 bytes.
    putU32(b, 24, 0);
    putU32(b, 24, StateSerializer::computeCRC32(b.data(), b.size()));
}

// The exact output load gives for an error with this message: one line, wrapped as the logger
// writes errors.
std::string errorLine(const std::string& message) {
    return "\x1b[31m[Kavri][ERROR] " + message + "\x1b[0m\n";
}

// A solver and a world held together, so helpers can build and return a whole scene.
struct Scene {
    Solver solver;
    World world;
};

// Sphere, plane, capsule and mesh collider (in this order), `particles` particles in a row
// and a distance constraint between each neighbouring pair.
std::unique_ptr<Scene> makeScene(int particles = 3, bool withColliders = true) {
    auto scene = std::make_unique<Scene>();
    // The colliders are named ball, floor, pole and tri, which perturb suffixes with the seed; the
    // particles start 0.1 apart along x at height 0.5.
    if (withColliders) {
        World& w = scene->world;
        w.addSphereCollider({0.0, 1.0, 0.0}, 0.5, 0.3, "ball");
        w.addPlaneCollider({0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 0.4, "floor");
        w.addCapsuleCollider({0.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, 0.25, 0.2, "pole");
        auto mesh =
            std::make_shared<MeshCollider>(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                           std::vector<std::array<int, 3>>{{0, 1, 2}}, 0.1);
        mesh->setName("tri");
        w.addCollider(mesh);
    }
    for (int i = 0; i < particles; ++i) {
        scene->solver.addParticle(Particle(Vector3d(0.1 * i, 0.5, 0.0)));
    }
    for (int i = 0; i + 1 < particles; ++i) {
        scene->solver.addDistanceConstraint(i, i + 1, 1e-6);
    }
    return scene;
}

// Gives every saved field a value of its own, different for each seed.
void perturb(Scene& scene, double seed) {
    Solver& s = scene.solver;
    World& w = scene.world;
    // Seed 2 gives frame 14, which ByteLayout reads back from offset 8.
    s.frame = static_cast<std::int32_t>(7 * seed);
    s.time = 0.1 * seed + 1.0 / 3.0;
    w.gravity = Vector3d(0.1, -9.0 - seed, 0.2);
    w.wind = Vector3d(seed, 0.5, -seed / 3.0);
    w.airDensity = 1.2 + seed;
    w.thickness = 0.01 * seed;
    const Quaterniond turn(Eigen::AngleAxisd(0.3 * seed, Vector3d(1, 2, 3).normalized()));
    for (std::size_t i = 0; i < w.colliders.size(); ++i) {
        if (!w.colliders[i]) {
            continue;
        }
        Collider& c = *w.colliders[i];
        // Appends the seed as a whole number, so "ball" becomes "ball1" for seed 1; the record
        // offsets used by StateSerializerRejects depend on these name lengths.
        c.setName(c.getName() + std::to_string(static_cast<int>(seed)));
        c.setFriction(0.05 * seed + 0.01 * i);
        if (auto* mesh = dynamic_cast<MeshCollider*>(&c)) {
            // Moves the mesh twice, the second time with a turn, so its final pose is neither the
            // identity nor the first position.
            mesh->transform(Vector3d(seed, 0, 0), Quaterniond::Identity());
            mesh->transform(Vector3d(seed, 1, 2), turn);
        } else {
            // Gives each analytic collider a current and a previous pose that differ in both
            // position and rotation.
            c.setPose(Vector3d(seed, i, 1), turn, Vector3d(seed, i, 0.5), turn.conjugate());
        }
    }
    // Shape fields follow by kind; a mesh has none set here.
    for (const auto& c : w.colliders) {
        if (auto* sphere = dynamic_cast<SphereCollider*>(c.get())) {
            sphere->setCenter(Vector3d(seed, 2, 3));
            sphere->setRadius(0.7 + seed);
        } else if (auto* plane = dynamic_cast<PlaneCollider*>(c.get())) {
            plane->setOrigin(Vector3d(0, -seed, 0));
            plane->setNormal(Vector3d(0.3, 0.4 * seed, 0.5));
        } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(c.get())) {
            capsule->setStart(Vector3d(-seed, 0, 0));
            capsule->setEnd(Vector3d(seed, 1, 0));
            capsule->setRadius(0.1 * seed);
        }
    }
    for (std::size_t k = 0; k < s.particles.size(); ++k) {
        // Particle 0 gets inverse mass 0; the others get seed / (k + 1), so the values differ
        // between seeds.
        s.particles[k].setPosition(Vector3d(k, seed, 1.0 / (k + seed)));
        s.particles[k].setOldPosition(Vector3d(k, seed - 0.01, 1.0 / (k + seed + 1)));
        s.particles[k].setInverseMass(k == 0 ? 0.0 : seed / (k + 1));
    }
    for (std::size_t j = 0; j < s.constraints.size(); ++j) {
        // Multipliers are negative and differ per constraint and per seed.
        s.constraints[j]->setLambda(-seed * 1e-3 * (j + 1));
    }
}

// memcmp over the three doubles; unlike ==, it tells -0.0 from 0.0 and finds a NaN equal to a NaN
// with the same bits.
bool sameBits(const Vector3d& a, const Vector3d& b) {
    return std::memcmp(a.data(), b.data(), 24) == 0;
}
// Compares the four quaternion coefficients bit for bit.
bool sameBits(const Quaterniond& a, const Quaterniond& b) {
    return std::memcmp(a.coeffs().data(), b.coeffs().data(), 32) == 0;
}
// Compares the 64-bit patterns, for the same reasons as the vector overload.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Everything a snapshot covers, as the snapshot writer sees it.
Bytes fingerprint(Scene& scene, const std::string& path) {
    // Saving writes every field the snapshot holds, so two equal fingerprints mean an equal saved
    // state.
    EXPECT_TRUE(StateSerializer::save(path, scene.solver, scene.world));
    return readBytes(path);
}

// The logger writes to std::cout; its lines are caught by swapping the stream's buffer.
std::string loadCapturingLog(const std::string& path, Scene& scene, bool& result) {
    std::ostringstream captured;
    // rdbuf puts the local buffer under std::cout and returns the one it replaced.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    try {
        result = StateSerializer::load(path, scene.solver, scene.world);
    } catch (...) {
        std::cout.rdbuf(previous);
        throw;
    }
    std::cout.rdbuf(previous);
    return captured.str();
}

TEST(StateSerializerCrc, CheckValues) {
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    // Known inputs with their expected checksums pin the checksum function; an empty buffer gives
    // 0.
    const Case cases[] = {{"", 0u}, {"123456789", 0xCBF43926u}, {"a", 0xE8B7BE43u}};
    for (const Case& c : cases) {
        EXPECT_EQ(StateSerializer::computeCRC32(
                      reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
                  c.crc)
            << c.text;
    }
}

TEST(StateSerializerSave, FileSizeFollowsTheScene) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> build;
        std::size_t size;
    };
    // An empty scene is 104 bytes: the 32-byte header, 64 bytes of gravity, wind, air density and
    // thickness, a 4-byte collider count and a 4-byte constraint count; the particle count lives
    // in the header.
    const Case cases[] = {
        {"empty scene", [](Scene&) {}, 104},
        {"sphere named ball",
         [](Scene& s) {
             // Each collider adds a 125-byte fixed part, its name's bytes and a payload: 32 bytes
             // for a sphere, 48 for a plane, 56 for a capsule and none for a mesh in this layout.
             s.world.addSphereCollider({0, 0, 0}, 1, 0.5, "ball");
         },
         104 + 125 + 4 + 32},
        {"plane without name",
         [](Scene& s) {
             s.world.addPlaneCollider({0, 0, 0}, {0, 1, 0}, 0.5, "");
         },
         104 + 125 + 48},
        {"capsule named c",
         [](Scene& s) {
             s.world.addCapsuleCollider({0, 0, 0}, {1, 0, 0}, 1, 0.5, "c");
         },
         104 + 125 + 1 + 56},
        {"mesh named m",
         [](Scene& s) {
             auto mesh = std::make_shared<MeshCollider>(std::vector<Vector3d>{},
                                                        std::vector<std::array<int, 3>>{}, 0.5);
             mesh->setName("m");
             s.world.addCollider(mesh);
         },
         104 + 125 + 1},
        {"three particles, two constraints",
         [](Scene& s) {
             for (int i = 0; i < 3; ++i) {
                 // Each particle adds 56 bytes and each constraint 8, its multiplier.
                 s.solver.addParticle(Particle(Vector3d(i, 0, 0)));
             }
             s.solver.addDistanceConstraint(0, 1, 0);
             s.solver.addDistanceConstraint(1, 2, 0);
         },
         104 + 3 * 56 + 2 * 8},
    };
    for (const Case& c : cases) {
        Scene scene;
        c.build(scene);
        const std::string path = Testing::scratchFile("snap");
        ASSERT_TRUE(StateSerializer::save(path, scene.solver, scene.world)) << c.what;
        EXPECT_EQ(fs::file_size(path), c.size) << c.what;
    }
}

TEST(StateSerializerSave, ByteLayout) {
    // Two particles, one constraint and seed 2: frame 14 and collider names "ball2", "floor2",
    // "pole2" and "tri2".
    auto scene = makeScene(2);
    perturb(*scene, 2);
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, scene->solver, scene->world));
    Bytes b = readBytes(path);

    // Header: six magic bytes ending in a zero, the version byte 2 of the layout without shape
    // states, a zero byte, then frame at 8, time at 12, particle count at 20, CRC at 24 and a zero
    // word at 28.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), std::string("KAVRI\0", 6));
    EXPECT_EQ(b[6], 2);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(u32At(b, 8), 14u);
    EXPECT_TRUE(sameBits(doubleAt(b, 12), scene->solver.time));
    EXPECT_EQ(u32At(b, 20), 2u);
    EXPECT_EQ(u32At(b, 28), 0u);
    // The stored CRC equals the checksum of the file with that field zeroed, the rule fixCrc
    // follows.
    const std::uint32_t crc = u32At(b, 24);
    putU32(b, 24, 0);
    EXPECT_EQ(StateSerializer::computeCRC32(b.data(), b.size()), crc);

    // From byte 32: gravity, wind at 56, air density at 80, thickness at 88 and the collider count
    // at 96; records begin at 100.
    EXPECT_TRUE(sameBits(doubleAt(b, 32 + 8), scene->world.gravity.y()));
    EXPECT_TRUE(sameBits(doubleAt(b, 56 + 16), scene->world.wind.z()));
    EXPECT_TRUE(sameBits(doubleAt(b, 80), scene->world.airDensity));
    EXPECT_TRUE(sameBits(doubleAt(b, 88), scene->world.thickness));
    EXPECT_EQ(u32At(b, 96), 4u);

    // First record: the sphere "ball2".
    const Collider& sphere = *scene->world.colliders[0];
    // Record layout: position at +0, rotation x, y, z, w at +24 so w sits at +48, previous
    // position at +56, previous rotation at +80, name length at +112, name at +116, then a kind
    // tag byte, friction and the kind's payload.
    EXPECT_TRUE(sameBits(doubleAt(b, 100 + 24 + 24), sphere.getRotation().w()));
    EXPECT_TRUE(sameBits(doubleAt(b, 100 + 80), sphere.getPreviousRotation().x()));
    EXPECT_EQ(u32At(b, 100 + 112), 5u);
    // The name fills bytes 216 to 220 with no terminator, the sphere's tag 0 is at 221, friction
    // at 222 and the payload at 230.
    EXPECT_EQ(std::string(b.begin() + 216, b.begin() + 221), "ball2");
    EXPECT_EQ(b[221], 0);  // tag
    EXPECT_TRUE(sameBits(doubleAt(b, 222), sphere.getFriction()));
    // The sphere payload is its centre, then its radius at +24.
    EXPECT_TRUE(
        sameBits(doubleAt(b, 230 + 24), static_cast<const SphereCollider&>(sphere).getRadius()));
    // Second record starts with the plane's tag 1 after its name "floor2".
    EXPECT_EQ(b[262 + 116 + 6], 1);

    // The particle block ends 4 + 8 bytes before the end: one constraint.
    const std::size_t constraints = b.size() - 12;
    // The eight bytes before the count are the last particle's inverse mass.
    EXPECT_EQ(u32At(b, constraints), 1u);
    EXPECT_TRUE(sameBits(doubleAt(b, constraints + 4), scene->solver.constraints[0]->getLambda()));
    EXPECT_TRUE(sameBits(doubleAt(b, constraints - 8), scene->solver.particles[1].inverseMass));
}

TEST(StateSerializerLoad, RoundTripIsBitForBit) {
    auto source = makeScene();
    // Source and target get different seeds, so every field the load writes starts out different
    // from the value expected.
    perturb(*source, 3);
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));

    auto target = makeScene();
    perturb(*target, 5);
    ASSERT_TRUE(StateSerializer::load(path, target->solver, target->world));

    const Solver& a = source->solver;
    const Solver& b = target->solver;
    EXPECT_EQ(b.frame, a.frame);
    EXPECT_TRUE(sameBits(b.time, a.time));
    EXPECT_TRUE(sameBits(target->world.gravity, source->world.gravity));
    EXPECT_TRUE(sameBits(target->world.wind, source->world.wind));
    EXPECT_TRUE(sameBits(target->world.airDensity, source->world.airDensity));
    EXPECT_TRUE(sameBits(target->world.thickness, source->world.thickness));
    // All four colliders are compared by name, friction and pose.
    for (std::size_t i = 0; i < 4; ++i) {
        const Collider& x = *source->world.colliders[i];
        const Collider& y = *target->world.colliders[i];
        EXPECT_EQ(y.getName(), x.getName());
        EXPECT_TRUE(sameBits(y.getFriction(), x.getFriction()));
        EXPECT_TRUE(sameBits(y.getPosition(), x.getPosition()));
        EXPECT_TRUE(sameBits(y.getRotation(), x.getRotation()));
        const bool mesh = dynamic_cast<const MeshCollider*>(&x) != nullptr;
        // A mesh collider is moved to its pose, which makes that pose its previous one too.
        EXPECT_TRUE(
            sameBits(y.getPreviousPosition(), mesh ? x.getPosition() : x.getPreviousPosition()));
        EXPECT_TRUE(
            sameBits(y.getPreviousRotation(), mesh ? x.getRotation() : x.getPreviousRotation()));
    }
    const auto& sphere = static_cast<const SphereCollider&>(*source->world.colliders[0]);
    const auto& sphere2 = static_cast<const SphereCollider&>(*target->world.colliders[0]);
    EXPECT_TRUE(sameBits(sphere2.getCenter(), sphere.getCenter()));
    EXPECT_TRUE(sameBits(sphere2.getRadius(), sphere.getRadius()));
    const auto& plane = static_cast<const PlaneCollider&>(*source->world.colliders[1]);
    const auto& plane2 = static_cast<const PlaneCollider&>(*target->world.colliders[1]);
    EXPECT_TRUE(sameBits(plane2.getOrigin(), plane.getOrigin()));
    // The normal comes back divided by its length, so it is compared with the source's normal
    // normalised the same way.
    EXPECT_TRUE(
        sameBits(plane2.getNormal(), Vector3d(plane.getNormal() / plane.getNormal().norm())));
    const auto& capsule = static_cast<const CapsuleCollider&>(*source->world.colliders[2]);
    const auto& capsule2 = static_cast<const CapsuleCollider&>(*target->world.colliders[2]);
    EXPECT_TRUE(sameBits(capsule2.getStart(), capsule.getStart()));
    EXPECT_TRUE(sameBits(capsule2.getEnd(), capsule.getEnd()));
    EXPECT_TRUE(sameBits(capsule2.getRadius(), capsule.getRadius()));
    const auto& mesh = static_cast<const MeshCollider&>(*source->world.colliders[3]);
    const auto& mesh2 = static_cast<const MeshCollider&>(*target->world.colliders[3]);
    for (std::size_t v = 0; v < mesh.getWorldVertices().size(); ++v) {
        EXPECT_TRUE(sameBits(mesh2.getWorldVertices()[v], mesh.getWorldVertices()[v]));
    }
    for (std::size_t k = 0; k < a.particles.size(); ++k) {
        EXPECT_TRUE(sameBits(b.particles[k].position, a.particles[k].position));
        EXPECT_TRUE(sameBits(b.particles[k].oldPosition, a.particles[k].oldPosition));
        EXPECT_TRUE(sameBits(b.particles[k].inverseMass, a.particles[k].inverseMass));
    }
    for (std::size_t j = 0; j < a.constraints.size(); ++j) {
        EXPECT_TRUE(sameBits(b.constraints[j]->getLambda(), a.constraints[j]->getLambda()));
    }
}

TEST(StateSerializerLoad, EmptySceneLoadsIntoEmptySolverAndWorld) {
    Scene source;
    // Even an empty scene carries the frame across.
    source.solver.frame = 3;
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source.solver, source.world));
    Scene target;
    EXPECT_TRUE(StateSerializer::load(path, target.solver, target.world));
    EXPECT_EQ(target.solver.frame, 3);
}

TEST(StateSerializerLoad, PlaneNormalComesBackUnitLength) {
    Scene source;
    source.world.addPlaneCollider({0, 0, 0}, {0, 1, 0}, 0.5, "p");
    // A normal of length 2 is saved as it is and comes back as the unit (0, 1, 0), written into
    // the target's own plane.
    static_cast<PlaneCollider&>(*source.world.colliders[0]).setNormal({0, 2, 0});
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source.solver, source.world));
    Scene target;
    target.world.addPlaneCollider({0, 0, 0}, {1, 0, 0}, 0.5, "q");
    ASSERT_TRUE(StateSerializer::load(path, target.solver, target.world));
    EXPECT_EQ(static_cast<PlaneCollider&>(*target.world.colliders[0]).getNormal(),
              Vector3d(0, 1, 0));
}

// Three records into four slots fill the slots in order, so the third becomes "c" and the fourth
// keeps its name, radius and centre.
TEST(StateSerializerLoad, FewerRecordsThanCollidersLeavesTheRestAlone) {
    Scene source;
    source.world.addSphereCollider({1, 1, 1}, 1, 0.1, "a");
    source.world.addSphereCollider({2, 2, 2}, 2, 0.2, "b");
    source.world.addSphereCollider({3, 3, 3}, 3, 0.3, "c");
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source.solver, source.world));
    Scene target;
    for (int i = 0; i < 4; ++i) {
        target.world.addSphereCollider({0, 0, 0}, 9, 0.9, "old");
    }
    ASSERT_TRUE(StateSerializer::load(path, target.solver, target.world));
    EXPECT_EQ(target.world.colliders[2]->getName(), "c");
    const auto& fourth = static_cast<const SphereCollider&>(*target.world.colliders[3]);
    EXPECT_EQ(fourth.getName(), "old");
    EXPECT_EQ(fourth.getRadius(), 9.0);
    EXPECT_EQ(fourth.getCenter(), Vector3d::Zero());
}

// A rejected file is logged with the line of its first failing check, and the scene keeps
// every value it had: nothing is applied before the whole file has been checked.
struct Rejection {
    const char* name;
    std::function<void(Bytes&)> edit;                // applied to a snapshot of makeScene(3)
    std::function<std::unique_ptr<Scene>()> target;  // the scene the file is loaded into
    std::string log;                                 // empty: no line
};

// Lets googletest print a case by its name rather than by the bytes of a struct that holds
// std::function members.
void PrintTo(const Rejection& c, std::ostream* os) {
    *os << c.name;
}

class StateSerializerRejects : public ::testing::TestWithParam<Rejection> {};

// Offsets in a snapshot of makeScene(3) perturbed with seed 1: records of 125 + name +
// payload bytes, named "ball1", "floor1", "pole1" and "tri1".
constexpr std::size_t SPHERE_RECORD = 100;
// Plane record at 262, capsule at 441, mesh at 627, particles at 756 and constraints at 924.
constexpr std::size_t PLANE_RECORD = SPHERE_RECORD + 125 + 5 + 32;
constexpr std::size_t CAPSULE_RECORD = PLANE_RECORD + 125 + 6 + 48;
constexpr std::size_t MESH_RECORD = CAPSULE_RECORD + 125 + 5 + 56;
constexpr std::size_t PARTICLES = MESH_RECORD + 125 + 4;
constexpr std::size_t CONSTRAINTS = PARTICLES + 3 * 56;

// A target built like the source, so only the edit can make the load fail.
auto sameShape = [] { return makeScene(3); };
// Cuts the file to n bytes and recomputes the checksum, so the CRC check passes and only the
// length checks can catch the cut; n must be at least 28.
auto truncateTo = [](std::size_t n) {
    return [n](Bytes& b) {
        b.resize(n);
        fixCrc(b);
    };
};
// Stores `value` at `offset` behind a right checksum: a number the scene could not step from.
auto storeDouble = [](std::size_t offset, double value) {
    return [offset, value](Bytes& b) {
        const auto u = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            b[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
        }
        fixCrc(b);
    };
};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A file cut short behind a right checksum is refused with no log line; bad magic, checksum,
// version, counts, kinds and numbers each log their own message. The NaN offsets land on the
// sphere's radius, the capsule's friction, the second particle's old position and the first
// multiplier.
const Rejection rejections[] = {
    {"ShortFile", [](Bytes& b) { b.resize(31); }, sameShape, ""},
    {"Magic", [](Bytes& b) { b[0] = 'X'; }, sameShape, "Invalid magic number."},
    {"Crc", [](Bytes& b) { b[40] ^= 1; }, sameShape, "CRC mismatch."},
    {"CrcField", [](Bytes& b) { b[24] ^= 1; }, sameShape, "CRC mismatch."},
    {"Version",
     [](Bytes& b) {
         // An unknown version behind a right checksum, so only the version check can fail.
         b[6] = StateSerializer::SHAPES_VERSION + 1;
         fixCrc(b);
     },
     sameShape, "Version mismatch"},
    {"ShortWorldBlock", truncateTo(60), sameShape, ""},
    {"NoColliderCount", truncateTo(98), sameShape, ""},
    {"TooManyRecords", [](Bytes&) {},
     [] {
         // Four records meet two slots; the count is refused before any record is read.
         auto s = makeScene(3);
         s->world.colliders.resize(2);
         return s;
     },
     "Not enough collider slots: '4' rather than '2'"},
    {"HugeColliderCount",
     [](Bytes& b) {
         // The largest count meets the same slot check instead of driving any reading.
         putU32(b, 96, 0xFFFFFFFFu);
         fixCrc(b);
     },
     sameShape, "Not enough collider slots: '4294967295' rather than '4'"},
    {"ShortRecordHead", truncateTo(SPHERE_RECORD + 50), sameShape, ""},
    {"HugeNameLength",
     [](Bytes& b) {
         // A name length of 4294967295 in the plane record runs past the end of the file and is
         // refused with no log line.
         putU32(b, PLANE_RECORD + 112, 0xFFFFFFFFu);
         fixCrc(b);
     },
     sameShape, ""},
    {"ShortPayload", truncateTo(PLANE_RECORD + 125 + 6 + 30), sameShape, ""},
    {"UnknownTag",
     [](Bytes& b) {
         // The tag byte after the capsule's five-byte name "pole1"; 7 matches no kind.
         b[CAPSULE_RECORD + 116 + 5] = 7;
         fixCrc(b);
     },
     sameShape, "Unknown collider type in save file: 7"},
    {"SphereIntoPlane", [](Bytes&) {},
     [] {
         auto s = makeScene(3);
         // A record needs a slot of its own kind; with sphere and plane swapped, the sphere record
         // is read first and fails.
         std::swap(s->world.colliders[0], s->world.colliders[1]);
         return s;
     },
     "Missing collider slot for sphere."},
    {"PlaneIntoSphere", [](Bytes&) {},
     [] {
         auto s = makeScene(3);
         // A sphere in the plane's slot fails on the plane record.
         s->world.colliders[1] = std::make_shared<SphereCollider>(Vector3d(0, 0, 0), 1, 0.5);
         return s;
     },
     "Missing collider slot for plane."},
    {"CapsuleIntoMesh", [](Bytes&) {},
     [] {
         auto s = makeScene(3);
         // With capsule and mesh swapped, the capsule record, read first, fails.
         std::swap(s->world.colliders[2], s->world.colliders[3]);
         return s;
     },
     "Missing collider slot for capsule."},
    {"MeshIntoCapsule", [](Bytes&) {},
     [] {
         auto s = makeScene(3);
         s->world.colliders[3] =
             std::make_shared<CapsuleCollider>(1, Vector3d(0, 0, 0), Vector3d(0, 1, 0), 0.5);
         return s;
     },
     "Missing collider slot for mesh."},
    {"EmptyColliderSlot", [](Bytes&) {},
     [] {
         auto s = makeScene(3);
         // A null slot fails the kind check as well.
         s->world.colliders[3] = nullptr;
         return s;
     },
     "Missing collider slot for mesh."},
    // One constraint fewer too, but the particle count is checked first.
    {"ParticleCount", [](Bytes&) {}, [] { return makeScene(2); },
     "Particles size mismatch: '3' rather than '2'"},
    {"ShortParticleBlock", truncateTo(PARTICLES + 56 + 20), sameShape, ""},
    {"NoConstraintCount", truncateTo(CONSTRAINTS + 2), sameShape, ""},
    {"ConstraintCount", [](Bytes&) {},
     [] {
         // One constraint more than the file holds; the message gives the file's count first.
         auto s = makeScene(3);
         s->solver.addDistanceConstraint(0, 2, 0);
         return s;
     },
     "Constraints size mismatch: '2' rather than '3'"},
    {"ShortConstraintBlock", truncateTo(CONSTRAINTS + 4 + 8 + 3), sameShape, ""},
    {"NaNTime", storeDouble(12, kNaN), sameShape, "Invalid time in save file."},
    {"NegativeThickness", storeDouble(88, -1e-3), sameShape, "Invalid thickness in save file."},
    {"InfiniteAirDensity", storeDouble(80, std::numeric_limits<double>::infinity()), sameShape,
     "Invalid air density in save file."},
    {"NaNSphereRadius", storeDouble(SPHERE_RECORD + 125 + 5 + 24, kNaN), sameShape,
     "Invalid number in a collider record of the save file."},
    {"NaNCapsuleFriction", storeDouble(CAPSULE_RECORD + 117 + 5, kNaN), sameShape,
     "Invalid number in a collider record of the save file."},
    {"NaNOldPosition", storeDouble(PARTICLES + 56 + 24, kNaN), sameShape,
     "Invalid number in the save file's particles."},
    {"NaNMultiplier", storeDouble(CONSTRAINTS + 4 + 8, kNaN), sameShape,
     "Invalid number in the save file's constraint multipliers."},
};

TEST_P(StateSerializerRejects, LogsFirstFailureAndChangesNothing) {
    const Rejection& r = GetParam();
    auto source = makeScene(3);
    // The source at seed 1 fixes the offsets above; the target gets seed 4, so any value copied
    // from the file would show.
    perturb(*source, 1);
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));
    Bytes bytes = readBytes(path);
    r.edit(bytes);
    writeBytes(path, bytes);

    auto target = r.target();
    perturb(*target, 4);
    // save throws on a null collider, so a target with an empty slot cannot be fingerprinted;
    // names and frame are compared separately to cover that case.
    const bool hasEmptySlot =
        std::find(target->world.colliders.begin(), target->world.colliders.end(), nullptr) !=
        target->world.colliders.end();
    std::vector<std::string> namesBefore;
    for (const auto& c : target->world.colliders) {
        namesBefore.push_back(c ? c->getName() : "");
    }
    Bytes fingerprintBefore;
    if (!hasEmptySlot) {
        fingerprintBefore = fingerprint(*target, Testing::scratchFile("before"));
    }
    const std::int32_t frameBefore = target->solver.frame;

    bool loaded = true;
    // loaded starts true so that only load's answer can make it false.
    const std::string log = loadCapturingLog(path, *target, loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(log, r.log.empty() ? "" : errorLine(r.log));

    EXPECT_EQ(target->solver.frame, frameBefore);
    for (std::size_t i = 0; i < namesBefore.size(); ++i) {
        if (target->world.colliders[i]) {
            EXPECT_EQ(target->world.colliders[i]->getName(), namesBefore[i]);
        }
    }
    if (!hasEmptySlot) {
        EXPECT_EQ(fingerprint(*target, Testing::scratchFile("after")), fingerprintBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StateSerializerRejects, ::testing::ValuesIn(rejections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateSerializerLoad, VersionMismatchKeepsFrameAndTime) {
    auto source = makeScene(0, false);
    source->solver.frame = 40;
    source->solver.time = 2.5;
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));
    Bytes bytes = readBytes(path);
    // The file's frame 40 and time 2.5 are not applied when the version is refused; the target
    // keeps 0 and 0.0.
    bytes[6] = StateSerializer::SHAPES_VERSION + 1;
    fixCrc(bytes);
    writeBytes(path, bytes);
    Scene target;
    bool loaded = true;
    EXPECT_EQ(loadCapturingLog(path, target, loaded), errorLine("Version mismatch"));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(target.solver.frame, 0);
    EXPECT_EQ(target.solver.time, 0.0);
}

TEST(StateSerializerLoad, AnySingleByteChangeIsCaught) {
    auto source = makeScene(1);
    perturb(*source, 2);
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));
    const Bytes original = readBytes(path);
    const std::string damaged = Testing::scratchFile("damaged");
    for (std::size_t offset = 0; offset < original.size(); ++offset) {
        Bytes bytes = original;
        // XOR with 0x5A changes four bits of the byte, whatever its value.
        bytes[offset] ^= 0x5A;
        writeBytes(damaged, bytes);
        auto target = makeScene(1);
        bool loaded = true;
        const std::string log = loadCapturingLog(damaged, *target, loaded);
        ASSERT_FALSE(loaded) << offset;
        // Damage in the six magic bytes is reported as bad magic; anywhere else, the version byte
        // included, the checksum catches it first.
        ASSERT_EQ(log, errorLine(offset < 6 ? "Invalid magic number." : "CRC mismatch.")) << offset;
        ASSERT_FALSE(StateSerializer::validate(damaged)) << offset;
        // The summary reads the header as it stands.
        EXPECT_EQ(StateSerializer::getStateInfo(damaged).frame, u32At(bytes, 8)) << offset;
    }
}

// Deforms the mesh (with a deform still waiting for an update) and turns the plane and the
// capsule, so that a snapshot needs the layout with shape states.
void deformAndTurn(Scene& scene, double seed) {
    for (const auto& c : scene.world.colliders) {
        if (auto* mesh = dynamic_cast<MeshCollider*>(c.get())) {
            // The first deform is settled by endTravel; the second moves the second vertex as well
            // and is left waiting.
            mesh->deform({{0, 0, seed}, {1, 0, 0}, {0, 1, 0}});
            mesh->endTravel();
            mesh->deform({{0, 0, seed}, {1, seed, 0}, {0, 1, 0}});
        } else if (dynamic_cast<SphereCollider*>(c.get()) == nullptr) {
            c->transform(c->getPosition(),
                         Quaterniond(Eigen::AngleAxisd(0.1 * seed, Vector3d::UnitZ())));
        }
    }
}

// Cut at every length, with and without a matching checksum: never accepted, never logged
// beyond the checksum line, never a change; in both layouts.
class StateSerializerTruncated : public testing::TestWithParam<bool> {};

// true runs deformAndTurn, so the cut files come from the layout with shape states; false gives
// the plain layout.
INSTANTIATE_TEST_SUITE_P(Layouts, StateSerializerTruncated, testing::Bool());

TEST_P(StateSerializerTruncated, AtEveryLength) {
    auto source = makeScene(2);
    perturb(*source, 2);
    if (GetParam()) {
        deformAndTurn(*source, 2);
    }
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));
    const Bytes original = readBytes(path);

    auto target = makeScene(2);
    perturb(*target, 6);
    const Bytes before = fingerprint(*target, Testing::scratchFile("before"));
    const std::string cut = Testing::scratchFile("cut");
    // Every length from 0 up to one byte short of the full file.
    for (std::size_t length = 0; length < original.size(); ++length) {
        for (bool crcFixed : {false, true}) {
            Bytes bytes(original.begin(), original.begin() + length);
            // fixCrc writes bytes 24 to 27, and under 32 bytes the header itself is incomplete, so
            // no checksum is written there.
            if (crcFixed && length >= 32) {
                fixCrc(bytes);
            }
            writeBytes(cut, bytes);
            bool loaded = true;
            const std::string log = loadCapturingLog(cut, *target, loaded);
            ASSERT_FALSE(loaded) << length;
            // Only a cut file that keeps the checksum of the full file logs a line; with a
            // matching checksum the cut is refused silently.
            const bool crcLine = length >= 32 && !crcFixed;
            ASSERT_EQ(log, crcLine ? errorLine("CRC mismatch.") : "") << length;
            // validate checks the header and checksum only: a cut file of 32 bytes or more with a
            // matching checksum passes it even though load refuses the file.
            EXPECT_EQ(StateSerializer::validate(cut), length >= 32 && crcFixed) << length;
            if (length < 32) {
                // The summary needs the whole 32-byte header; given it, even a cut file reports
                // the particle count 2.
                EXPECT_THROW(StateSerializer::getStateInfo(cut), std::runtime_error);
            } else {
                EXPECT_EQ(StateSerializer::getStateInfo(cut).particle_count, 2);
            }
        }
    }
    // One fingerprint after all the attempts shows that none of them changed the target.
    EXPECT_EQ(fingerprint(*target, Testing::scratchFile("after")), before);
}

TEST(StateSerializerShapes, DeformedAndTurnedCollidersComeBackBitForBit) {
    auto source = makeScene(2);
    perturb(*source, 3);
    // A loaded normal is made unit length: start from one, to compare bytes.
    auto& plane = static_cast<PlaneCollider&>(*source->world.colliders[1]);
    plane.setNormal(plane.getNormal().normalized());
    const Bytes older = fingerprint(*source, Testing::scratchFile("older"));
    // Before the deform and turns the snapshot carries the plain version byte; afterwards it
    // carries the shape version.
    EXPECT_EQ(older[6], StateSerializer::VERSION);
    deformAndTurn(*source, 3);
    const Bytes saved = fingerprint(*source, Testing::scratchFile("saved"));
    EXPECT_EQ(saved[6], StateSerializer::SHAPES_VERSION);

    auto target = makeScene(2);
    bool loaded = false;
    // Reads back the file that fingerprint wrote under the same scratch name.
    const std::string path = Testing::scratchFile("saved");
    EXPECT_EQ(loadCapturingLog(path, *target, loaded), "");
    ASSERT_TRUE(loaded);
    // Saving the loaded target gives the same bytes again.
    EXPECT_EQ(fingerprint(*target, Testing::scratchFile("again")), saved);
    const auto& mesh = static_cast<const MeshCollider&>(*target->world.colliders[3]);
    const auto& original = static_cast<const MeshCollider&>(*source->world.colliders[3]);
    EXPECT_EQ(mesh.getLocalVertices(), original.getLocalVertices());
    EXPECT_EQ(mesh.getRestVertices(), original.getRestVertices());
    EXPECT_EQ(mesh.getWorldVertices(), original.getWorldVertices());
    EXPECT_TRUE(sameBits(target->world.colliders[2]->getOrientation(),
                         source->world.colliders[2]->getOrientation()));

    // The older snapshot takes the turns and the deform back.
    ASSERT_TRUE(
        StateSerializer::load(Testing::scratchFile("older"), target->solver, target->world));
    // The mesh reference taken above is read again, relying on load writing into the existing
    // collider objects: the plain snapshot sets the plane and capsule orientations back to
    // identity and the mesh to its three undeformed vertices.
    for (int turned : {1, 2}) {
        EXPECT_TRUE(
            sameBits(target->world.colliders[turned]->getOrientation(), Quaterniond::Identity()));
    }
    EXPECT_EQ(mesh.getLocalVertices(), (std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_FALSE(mesh.isDeformed());
}

TEST(StateSerializerShapes, AMeshOfAnotherVertexCountIsRefused) {
    auto source = makeScene(1);
    deformAndTurn(*source, 1);
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, source->solver, source->world));
    auto target = makeScene(1);
    // A four-vertex mesh in the slot where the file's record holds three vertices.
    target->world.colliders[3] = std::make_shared<MeshCollider>(
        std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
        std::vector<std::array<int, 3>>{{0, 1, 2}, {1, 3, 2}}, 0.1);
    const Bytes before = fingerprint(*target, Testing::scratchFile("before"));
    bool loaded = true;
    EXPECT_EQ(loadCapturingLog(path, *target, loaded),
              errorLine("Mesh vertex count mismatch in save file: '3' rather than '4'"));
    EXPECT_FALSE(loaded);
    // The count is refused before anything is applied.
    EXPECT_EQ(fingerprint(*target, Testing::scratchFile("after")), before);
}

TEST(StateSerializerLoad, MissingFileThrows) {
    Scene scene;
    try {
        // A missing file is an exception, not a false answer with a log line.
        StateSerializer::load(Testing::scratchFile("missing"), scene.solver, scene.world);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File not found.");
    }
}

TEST(StateSerializerSave, MissingDirectoryThrowsAndCreatesNothing) {
    Scene scene;
    const std::string dir = Testing::scratchFile("nowhere");
    try {
        // save throws before creating the missing directory.
        StateSerializer::save(dir + "/snap.bin", scene.solver, scene.world);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid directory.");
    }
    EXPECT_FALSE(fs::exists(dir));
}

TEST(StateSerializerSave, FailedWriteAnswersFalse) {
    // Writes to /dev/full fail, so save answers false instead of throwing; the test is skipped
    // where that device does not exist.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    auto scene = makeScene(3);
    EXPECT_FALSE(StateSerializer::save("/dev/full", scene->solver, scene->world));
}

// Save and load under a limit lowered to a few KiB, so that its edge costs no gigabytes. The
// scene holds every collider kind, particles and constraints; its mesh collider's name is
// lengthened to bring its snapshot to any size above the one it has.
class StateSerializerLimit : public ::testing::Test {
protected:
    static constexpr std::size_t kLimit = 4096;

    void SetUp() override {
        scene = makeScene(20);
        perturb(*scene, 1);
        mesh = scene->world.colliders[3].get();
        name = mesh->getName();
        const std::string probe = Testing::scratchFile("probe");
        ASSERT_TRUE(StateSerializer::save(probe, scene->solver, scene->world));
        // Snapshot size under the shipped limit, taken before the override; it must be below
        // kLimit for padding to reach the limit.
        size = fs::file_size(probe);
        ASSERT_LT(size, kLimit);
        SnapshotLimit::overrideForTesting(kLimit);
    }
    // Undoes the override so that it does not reach other tests.
    void TearDown() override { SnapshotLimit::overrideForTesting(0); }

    // Each name character adds one byte to the file, so bytes - size more characters bring the
    // snapshot to exactly bytes; bytes must not be below size.
    void sizeSnapshotTo(std::size_t bytes) { mesh->setName(name + std::string(bytes - size, 'x')); }

    std::unique_ptr<Scene> scene;
    // Points at the scene's mesh collider, which the scene owns.
    Collider* mesh = nullptr;
    std::string name;
    std::size_t size = 0;
    const Testing::TempDir dir;
};

TEST_F(StateSerializerLimit, SaveOverTheLimitThrowsAndTouchesNothing) {
    const std::string fresh = dir.file("fresh.kvs");
    const std::string old = dir.file("old.kvs");
    ASSERT_TRUE(StateSerializer::save(old, scene->solver, scene->world));
    const Bytes oldBytes = readBytes(old);

    // One byte over the limit: both a new path and an existing file are refused, with the size and
    // the limit in the message.
    sizeSnapshotTo(kLimit + 1);
    for (const std::string& path : {fresh, old}) {
        try {
            StateSerializer::save(path, scene->solver, scene->world);
            FAIL() << "no exception for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Save file too large: " + path + " (4097 bytes, over 4096 bytes)");
        }
    }
    // The new path was never created, the old file keeps its bytes, and old.kvs is the only entry
    // in the directory, so no temporary file was left behind.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(readBytes(old), oldBytes);
    // No temporary was left beside them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"old.kvs"});
}

TEST_F(StateSerializerLimit, SnapshotAtTheLimitSavesAndLoadsOneByteMoreDoesNotLoad) {
    const std::string path = dir.file("snap.kvs");
    sizeSnapshotTo(kLimit);
    ASSERT_TRUE(StateSerializer::save(path, scene->solver, scene->world));
    // A snapshot of exactly the limit saves and then loads without a log line.
    EXPECT_EQ(fs::file_size(path), kLimit);

    auto target = makeScene(20);
    bool loaded = false;
    EXPECT_EQ(loadCapturingLog(path, *target, loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(target->world.colliders[3]->getName(), mesh->getName());

    Bytes bytes = readBytes(path);
    // One trailing byte makes 4097 bytes: load refuses the file with a message that gives no byte
    // count, validate refuses it too, and the target is unchanged.
    bytes.push_back(0);
    writeBytes(path, bytes);
    const Bytes before = fingerprint(*target, Testing::scratchFile("before"));
    EXPECT_EQ(loadCapturingLog(path, *target, loaded),
              errorLine("Save file too large: " + path + " (over 4096 bytes)"));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(StateSerializer::validate(path));
    EXPECT_EQ(fingerprint(*target, Testing::scratchFile("after")), before);
}

TEST(StateSerializerLimitText, ShippedLimitReadsInMiB) {
    // With no override, the limit is the shipped constant, described in MiB.
    EXPECT_EQ(SnapshotLimit::maxFileBytes(), StateSerializer::kMaxFileBytes);
    EXPECT_EQ(SnapshotLimit::describe(), "2048 MiB");
}

// A collider kind the serializer has no record layout for.
class UnknownCollider : public Collider {
public:
    UnknownCollider() : Collider(0.5, Vector3d::Zero()) {}
    void resolve(std::vector<Particle>&, double, double) override {}
};

TEST(StateSerializerSave, RefusesCollidersItCannotDescribe) {
    Scene scene;
    scene.world.colliders.push_back(nullptr);
    const std::string path = Testing::scratchFile("snap");
    // A null slot and an unknown kind both make save throw invalid_argument, and no file is left
    // behind.
    EXPECT_THROW(StateSerializer::save(path, scene.solver, scene.world), std::invalid_argument);
    scene.world.colliders[0] = std::make_shared<UnknownCollider>();
    EXPECT_THROW(StateSerializer::save(path, scene.solver, scene.world), std::invalid_argument);
    EXPECT_FALSE(fs::exists(path));
}

TEST(StateSerializerInfo, ReadsHeaderFields) {
    Scene scene;
    scene.solver.addParticle(Particle(Vector3d::Zero()));
    scene.solver.frame = 12;
    scene.solver.time = 0.2;
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, scene.solver, scene.world));
    // The summary reads version, frame, time and particle count straight from the header.
    const StateInfo info = StateSerializer::getStateInfo(path);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.frame, 12u);
    EXPECT_EQ(info.timestamp, 0.2);
    EXPECT_EQ(info.particle_count, 1);
    EXPECT_TRUE(StateSerializer::validate(path));
}

TEST(StateSerializerInfo, ShortAndMissingFiles) {
    const std::string shortFile = Testing::scratchFile("short");
    // 31 bytes, one short of the header.
    writeBytes(shortFile, Bytes(31, 0));
    const std::string missing = Testing::scratchFile("missing");
    struct Case {
        std::string path;
        std::string message;
    };
    // getStateInfo throws with a different message for each case, while validate just answers
    // false.
    for (const Case& c : {Case{shortFile, "File too small"}, Case{missing, "File not found."}}) {
        try {
            StateSerializer::getStateInfo(c.path);
            FAIL() << "no exception for " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(StateSerializer::validate(c.path));
    }
    // Any 32 bytes give a summary.
    writeBytes(shortFile, Bytes(32, 0xFF));
    const StateInfo info = StateSerializer::getStateInfo(shortFile);
    // All 0xFF: version byte 255, frame 4294967295 read as unsigned, and particle count -1 read as
    // signed.
    EXPECT_EQ(info.version, 255);
    EXPECT_EQ(info.frame, 0xFFFFFFFFu);
    EXPECT_EQ(info.particle_count, -1);
    Scene scene;
    bool loaded = true;
    writeBytes(shortFile, Bytes(31, 0));
    // Loading a file shorter than the header fails with no log line.
    EXPECT_EQ(loadCapturingLog(shortFile, scene, loaded), "");
    EXPECT_FALSE(loaded);
}

TEST(StateSerializerInfo, ValidateWantsAKnownVersion) {
    Scene scene;
    const std::string path = Testing::scratchFile("snap");
    ASSERT_TRUE(StateSerializer::save(path, scene.solver, scene.world));
    Bytes bytes = readBytes(path);
    // An unknown version behind a right checksum fails validate, while the summary still reports
    // that version.
    bytes[6] = StateSerializer::SHAPES_VERSION + 1;
    fixCrc(bytes);
    writeBytes(path, bytes);
    EXPECT_FALSE(StateSerializer::validate(path));
    EXPECT_EQ(StateSerializer::getStateInfo(path).version, StateSerializer::SHAPES_VERSION + 1);
}

// The analytic colliders move on odd frames only, so frame 20 runs on the pose history the
// snapshot restored. A restored mesh collider forgets its previous pose, so it moves every
// frame, which replaces that history before it is used.
void moveColliders(World& world, int frame) {
    const double t = 0.05 * frame;
    const Quaterniond spin(Eigen::AngleAxisd(0.1 * frame, Vector3d::UnitY()));
    if (frame % 2 == 1) {
        world.moveCollider(0, Vector3d(0.2 * std::sin(t), 0.8 - 0.01 * frame, 0.0), spin);
        world.moveCollider(2, Vector3d(0.0, 0.5 + 0.005 * frame, 0.2), spin);
    }
    // Collider 3 is moved on every frame, with the same spin as the others.
    world.moveCollider(3, Vector3d(-0.5, 0.3, 0.01 * frame), spin);
}

// Runs frames from to to - 1 at 1/60 s each, moving the colliders for a frame before stepping it.
void runFrames(Scene& scene, int from, int to) {
    for (int frame = from; frame < to; ++frame) {
        moveColliders(scene.world, frame);
        scene.solver.update(scene.world, 1.0 / 60.0);
    }
}

std::unique_ptr<Scene> loadLockstepScene() {
    auto scene = std::make_unique<Scene>();
    SceneLoader::loadScene(std::string(KAVRI_TEST_DATA_DIR) + "/state_scene.json", scene->solver,
                           scene->world);
    // Both scenes get the same gravity force, built from the world's gravity after loading.
    scene->world.addForce(std::make_shared<GravityForce>(scene->world.gravity));
    return scene;
}

// Saving at frame 20 and continuing gives bit for bit what a scene rebuilt from its file,
// given the snapshot, computes from there.
TEST(StateSerializerLockstep, RestoredSceneStepsIdentically) {
    // Both runs use a single OpenMP thread, so they do their work in the same order; the previous
    // count is restored before the checks.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::string path = Testing::scratchFile("snap");

    auto original = loadLockstepScene();
    runFrames(*original, 0, 20);
    // Saved at frame 20; the original then runs on to frame 40.
    ASSERT_TRUE(StateSerializer::save(path, original->solver, original->world));
    runFrames(*original, 20, 40);

    auto rebuilt = loadLockstepScene();
    // A fresh scene from the same file takes the snapshot and runs frames 20 to 40 with the same
    // collider moves.
    ASSERT_TRUE(StateSerializer::load(path, rebuilt->solver, rebuilt->world));
    EXPECT_EQ(rebuilt->solver.frame, 20);
    runFrames(*rebuilt, 20, 40);
    omp_set_num_threads(threads);

    // Same particle count, more than zero, then frame, time and every particle's position and old
    // position bit for bit.
    ASSERT_EQ(rebuilt->solver.particles.size(), original->solver.particles.size());
    ASSERT_GT(original->solver.particles.size(), 0u);
    EXPECT_EQ(rebuilt->solver.frame, original->solver.frame);
    EXPECT_TRUE(sameBits(rebuilt->solver.time, original->solver.time));
    for (std::size_t k = 0; k < original->solver.particles.size(); ++k) {
        ASSERT_TRUE(
            sameBits(rebuilt->solver.particles[k].position, original->solver.particles[k].position))
            << k;
        ASSERT_TRUE(sameBits(rebuilt->solver.particles[k].oldPosition,
                             original->solver.particles[k].oldPosition))
            << k;
    }
}

}  // namespace
}  // namespace Kavri
