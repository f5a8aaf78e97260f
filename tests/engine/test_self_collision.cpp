// The self-collision pass with its neighbour list against the plain loop: the same contacts
// (pairs, order, repeats) and the same particles, to the bit, on scenes that fold, land on
// the ground and lie on themselves, with 1, 3 and 8 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/gravity_force.h"
#include "engine/self_collision.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {
namespace {

constexpr double kFrameTime = 1.0 / 60.0;

// Runs the enclosed code with a team of the given size.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : before(omp_get_max_threads()) {
        omp_set_num_threads(threads);
    }
    ~ThreadCount() { omp_set_num_threads(before); }

private:
    int before;
};

::testing::AssertionResult sameParticles(const std::vector<Particle>& a,
                                         const std::vector<Particle>& b) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << a.size() << " particles against " << b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(a[i].position.data(), b[i].position.data(), 3 * sizeof(double)) != 0 ||
            std::memcmp(a[i].oldPosition.data(), b[i].oldPosition.data(), 3 * sizeof(double)) !=
                0) {
            return ::testing::AssertionFailure() << "particle " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether some particle's contacts name one partner twice: the hash answered it twice.
bool hasRepeats(const ContactLog& log) {
    for (std::size_t e = 1; e < log.size(); ++e) {
        for (std::size_t f = e; f-- > 0 && log[f].first == log[e].first;) {
            if (log[f] == log[e]) {
                return true;
            }
        }
    }
    return false;
}

struct SceneCase {
    const char* name;
    int grid;          // particles per side of each layer
    double spacing;    // between neighbours of a layer
    double thickness;  // the world's
    int layers;        // stacked 0.8 thickness apart
    double tilt;       // about x, radians: 0 lies flat
    bool sphere;       // a ball under the cloth's middle
    int tableSize;     // of the solver's hash
    int frames;
};

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

struct Scene {
    Solver solver;
    World world;
    SelfCollision pass;
};

void build(Scene& scene, const SceneCase& c) {
    scene.solver.spatialHash = SpatialHash(c.tableSize, 0.08);
    scene.world.setThickness(c.thickness);
    scene.world.addForce(std::make_shared<GravityForce>(scene.world.getGravity()));
    if (c.sphere) {
        scene.world.addSphereCollider(Vector3d(0.0, 0.25, 0.0), 0.2, 0.3, "ball");
    }
    scene.world.addPlaneCollider(Vector3d::Zero(), Vector3d::UnitY(), 0.5, "ground");
    const double width = (c.grid - 1) * c.spacing;
    const double height = c.sphere ? 0.5 : 0.1;
    const Quaterniond lay(Eigen::AngleAxisd(-std::numbers::pi / 2 + c.tilt, Vector3d::UnitX()));
    for (int layer = 0; layer < c.layers; ++layer) {
        auto cloth = std::make_shared<Cloth>("layer", std::make_shared<ClothMaterial>());
        ClothMesh().initGrid(c.grid, c.grid, c.spacing, *cloth, scene.solver,
                             Vector3d(-width / 2, height + 0.8 * c.thickness * layer, width / 2),
                             lay);
        scene.world.addCloth(cloth);
    }
}

// One frame as the solver's update runs it, with the self-collision pass of `scene.pass`,
// plain or with its list, recording the contacts.
void frame(Scene& scene, bool plain, ContactLog& log) {
    Solver& solver = scene.solver;
    World& world = scene.world;
    if (!solver.graphValid && !solver.constraints.empty()) {
        solver.buildGraph(42);
        solver.graphValid = true;
    }
    solver.spatialHash.setCellSize(world.thickness);
    solver.spatialHash.build(solver.particles);
    const double h = kFrameTime / solver.getSubsteps();
    const SelfContactSettings settings{world.thickness, solver.collisionCompliance,
                                       solver.staticFriction, solver.dynamicFriction};
    for (int s = 0; s < solver.getSubsteps(); ++s) {
        solver.applyForces(world, h);
        solver.predictPositions(h);
        solver.resetLambdas();
        for (int k = 0; k < solver.getIterations(); ++k) {
            solver.solveConstraints(h);
        }
        for (const auto& collider : world.colliders) {
            collider->resolve(solver.particles, h, world.thickness);
        }
        if (plain) {
            scene.pass.solvePlain(solver.particles, solver.adjacency, solver.spatialHash, settings,
                                  h, &log);
        } else {
            scene.pass.solve(solver.particles, solver.adjacency, solver.spatialHash, settings, h,
                             &log);
        }
    }
    solver.storeLambdas();
}

class SelfCollisionScene : public testing::TestWithParam<std::tuple<SceneCase, int>> {};

TEST_P(SelfCollisionScene, SolvesThePlainLoopsContactsInItsOrder) {
    const auto& [c, threads] = GetParam();
    ThreadCount team(threads);
    Scene listed;
    Scene plain;
    Scene updated;  // through the solver's own update
    for (Scene* scene : {&listed, &plain, &updated}) {
        build(*scene, c);
    }
    ContactLog listedLog;
    ContactLog plainLog;
    std::size_t contacts = 0;
    bool repeats = false;
    for (int f = 0; f < c.frames; ++f) {
        listedLog.clear();
        plainLog.clear();
        frame(listed, false, listedLog);
        frame(plain, true, plainLog);
        updated.solver.update(updated.world, kFrameTime);
        ASSERT_EQ(listedLog, plainLog) << "frame " << f;
        ASSERT_TRUE(sameParticles(listed.solver.particles, plain.solver.particles))
            << "frame " << f;
        ASSERT_TRUE(sameParticles(updated.solver.particles, plain.solver.particles))
            << "frame " << f;
        contacts += plainLog.size();
        repeats = repeats || hasRepeats(plainLog);
    }
    // The scene means something only if contacts happened, and the list served them.
    EXPECT_GT(contacts, 1000u);
    const SelfCollision::Counters& counters = listed.pass.counters();
    EXPECT_EQ(counters.plainPasses, 0);
    EXPECT_LT(counters.listBuilds, counters.passes);
    if (c.tableSize < 1000) {
        EXPECT_TRUE(repeats) << "a crowded table answers some neighbours twice";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SelfCollisionScene,
    testing::Combine(
        testing::Values(
            // Drops onto a ball and folds over it down to the ground.
            SceneCase{"fold_over_ball", 24, 0.03, 0.02, 1, 0.0, true, 10007, 70},
            // Two layers closer than the thickness, tilted, sliding onto the ground.
            SceneCase{"layers_on_ground", 16, 0.03, 0.02, 2, 0.5, false, 10007, 40},
            // The same on a table of few buckets: far cells share buckets, answers repeat.
            SceneCase{"crowded_table", 16, 0.03, 0.02, 2, 0.5, false, 101, 30},
            // Particles two apart closer than the thickness: the cloth crumples.
            SceneCase{"crumpling", 20, 0.009, 0.02, 1, 0.2, true, 10007, 30}),
        testing::Values(1, 3, 8)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "threads";
    });

// A dense cloud of loose particles, some fixed, some pairs joined: contacts push particles
// into reach of others, so the list is rebuilt in the middle of passes.
struct Cloud {
    std::vector<Particle> particles;
    std::vector<std::vector<int>> adjacency;
    SpatialHash hash{10007, 0.02};
};

Cloud makeCloud(int count, double extent, double thickness, int tableSize, unsigned seed) {
    Cloud cloud;
    cloud.hash = SpatialHash(tableSize, thickness);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(0.0, extent);
    std::uniform_real_distribution<double> step(-0.3 * thickness, 0.3 * thickness);
    for (int i = 0; i < count; ++i) {
        Particle p(Vector3d(at(random), at(random), at(random)));
        p.oldPosition = p.position + Vector3d(step(random), step(random), step(random));
        p.inverseMass = i % 11 == 0 ? 0.0 : 1.0 + (i % 3);
        cloud.particles.push_back(p);
    }
    cloud.adjacency.resize(count);
    for (int i = 0; i + 1 < count; i += 5) {
        cloud.adjacency[i] = {i + 1};
        cloud.adjacency[i + 1] = {i};
    }
    cloud.hash.build(cloud.particles);
    return cloud;
}

struct Outcome {
    ContactLog log;
    std::vector<Particle> particles;
    SelfCollision::Counters counters;
};

// Passes over a cloud, the hash rebuilt every `passesPerFrame` passes; `between` may move
// particles before each pass.
template <typename Between>
Outcome runCloud(Cloud cloud, bool plain, double thickness, int passes, Between&& between) {
    SelfCollision pass;
    Outcome outcome;
    const SelfContactSettings settings{thickness, 1e-9, 0.3, 0.3};
    for (int k = 0; k < passes; ++k) {
        between(cloud, k);
        if (k % 3 == 0) {
            cloud.hash.build(cloud.particles);
        }
        if (plain) {
            pass.solvePlain(cloud.particles, cloud.adjacency, cloud.hash, settings, 1.0 / 900,
                            &outcome.log);
        } else {
            pass.solve(cloud.particles, cloud.adjacency, cloud.hash, settings, 1.0 / 900,
                       &outcome.log);
        }
    }
    outcome.particles = cloud.particles;
    outcome.counters = pass.counters();
    return outcome;
}

struct CloudCase {
    const char* name;
    int particles;
    double extent;
    double thickness;
    int tableSize;
};

void PrintTo(const CloudCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfCollisionCloud : public testing::TestWithParam<std::tuple<CloudCase, int>> {};

TEST_P(SelfCollisionCloud, SolvesThePlainLoopsContactsInItsOrder) {
    const auto& [c, threads] = GetParam();
    ThreadCount team(threads);
    const Cloud cloud = makeCloud(c.particles, c.extent, c.thickness, c.tableSize, 3);
    auto still = [](Cloud&, int) {};
    const Outcome listed = runCloud(cloud, false, c.thickness, 6, still);
    const Outcome plain = runCloud(cloud, true, c.thickness, 6, still);
    EXPECT_EQ(listed.log, plain.log);
    EXPECT_TRUE(sameParticles(listed.particles, plain.particles));
    EXPECT_GT(plain.log.size(), static_cast<std::size_t>(c.particles / 4));
    EXPECT_EQ(listed.counters.plainPasses, 0);
    if (c.thickness > 0.025) {
        EXPECT_GT(listed.counters.buildsWithinPasses, 0) << "contacts outran the skin";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, SelfCollisionCloud,
    testing::Combine(testing::Values(CloudCase{"small", 300, 0.1, 0.02, 10007},
                                     CloudCase{"large", 3000, 0.25, 0.02, 10007},
                                     CloudCase{"packed", 1200, 0.1, 0.03, 10007},
                                     CloudCase{"single_bucket", 400, 0.1, 0.02, 1}),
                     testing::Values(1, 3, 8)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "threads";
    });

// Particles moved between passes by anything but contacts (a reset, a snapshot, a script):
// far jumps make the list go, a move of everything together keeps it.
TEST(SelfCollisionList, FollowsParticlesMovedBetweenPasses) {
    const Cloud cloud = makeCloud(1500, 0.2, 0.02, 10007, 9);
    auto jumps = [](Cloud& c, int k) {
        if (k % 2 == 1) {
            // Particle k lands on top of one far from it.
            c.particles[k].position =
                c.particles[c.particles.size() - 1 - k].position + Vector3d(0.001, 0.0, 0.0);
        }
    };
    auto drift = [](Cloud& c, int) {
        for (Particle& p : c.particles) {
            p.position += Vector3d(0.5, -0.25, 0.125);
            p.oldPosition += Vector3d(0.5, -0.25, 0.125);
        }
    };
    const Outcome listedJumps = runCloud(cloud, false, 0.02, 8, jumps);
    const Outcome plainJumps = runCloud(cloud, true, 0.02, 8, jumps);
    EXPECT_EQ(listedJumps.log, plainJumps.log);
    EXPECT_TRUE(sameParticles(listedJumps.particles, plainJumps.particles));

    const Outcome listedDrift = runCloud(cloud, false, 0.02, 8, drift);
    const Outcome plainDrift = runCloud(cloud, true, 0.02, 8, drift);
    EXPECT_EQ(listedDrift.log, plainDrift.log);
    EXPECT_TRUE(sameParticles(listedDrift.particles, plainDrift.particles));
}

// A cloth resting on the ground keeps its list from frame to frame.
TEST(SelfCollisionList, IsBuiltOnceForAClothAtRest) {
    Scene scene;
    build(scene, SceneCase{"rest", 16, 0.015, 0.02, 1, 0.0, false, 10007, 0});
    // On the ground, just out of its reach.
    for (Particle& p : scene.solver.particles) {
        p.position.y() = scene.world.thickness;
        p.oldPosition = p.position;
    }
    ContactLog log;
    for (int f = 0; f < 10; ++f) {
        frame(scene, false, log);
    }
    EXPECT_EQ(scene.pass.counters().listBuilds, 1);
    EXPECT_EQ(scene.pass.counters().passes, 10 * scene.solver.getSubsteps());
}

// Thicknesses the list does not serve, and odd particles, still give the plain loop's
// outcome, with every cell number defined on the way.
class SelfCollisionOddThickness : public testing::TestWithParam<double> {};

TEST_P(SelfCollisionOddThickness, MatchesThePlainLoop) {
    const double thickness = GetParam();
    Cloud cloud = makeCloud(400, 0.1, 0.02, 10007, 4);
    cloud.hash.setCellSize(thickness);
    cloud.hash.build(cloud.particles);
    auto still = [](Cloud&, int) {};
    const Outcome listed = runCloud(cloud, false, thickness, 3, still);
    const Outcome plain = runCloud(cloud, true, thickness, 3, still);
    EXPECT_EQ(listed.log, plain.log);
    EXPECT_TRUE(sameParticles(listed.particles, plain.particles));
    // Particles at the end of the double range besides.
    cloud.particles[7].position = Vector3d(std::numeric_limits<double>::max(), 0, 0);
    cloud.particles[8].position = Vector3d(-1e308, 1e308, 0);
    cloud.hash.build(cloud.particles);
    const Outcome listedFar = runCloud(cloud, false, thickness, 3, still);
    const Outcome plainFar = runCloud(cloud, true, thickness, 3, still);
    EXPECT_EQ(listedFar.log, plainFar.log);
    EXPECT_TRUE(sameParticles(listedFar.particles, plainFar.particles));
}

INSTANTIATE_TEST_SUITE_P(Thicknesses, SelfCollisionOddThickness,
                         testing::Values(0.0, 5e-324, 1e-300, 1e-120, 0.02, 1e120, 1e308,
                                         std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()));

// Pairs the solver joins after the list was built are never in contact: two layers lie on
// the ground, the upper one pressing on the lower, and some pairs pressing on each other
// are stitched.
TEST(SelfCollisionList, DropsPairsJoinedLater) {
    const SceneCase c{"layers", 12, 0.03, 0.02, 2, 0.0, false, 10007, 0};
    Scene updated;
    Scene plain;
    for (Scene* scene : {&updated, &plain}) {
        build(*scene, c);
        // Each layer one thickness above the one below: at rest, just out of reach.
        for (std::size_t i = 0; i < scene->solver.particles.size(); ++i) {
            Particle& p = scene->solver.particles[i];
            p.position.y() = c.thickness * static_cast<double>(1 + i / (c.grid * c.grid));
            p.oldPosition = p.position;
        }
    }
    ContactLog plainLog;
    for (int f = 0; f < 3; ++f) {
        updated.solver.update(updated.world, kFrameTime);
        plainLog.clear();
        frame(plain, true, plainLog);
    }
    ASSERT_GT(plainLog.size(), 100u);
    for (Scene* scene : {&updated, &plain}) {
        for (std::size_t k = 0; k < plainLog.size(); k += 11) {
            scene->solver.addStitch(plainLog[k].first, plainLog[k].second, 1e-3);
        }
    }
    for (int f = 0; f < 3; ++f) {
        updated.solver.update(updated.world, kFrameTime);
        frame(plain, true, plainLog);
    }
    EXPECT_TRUE(sameParticles(updated.solver.particles, plain.solver.particles));
}

}  // namespace
}  // namespace Kavri
