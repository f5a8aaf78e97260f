#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/spatial_hash.h"

namespace Kavri {
namespace {

TEST(SpatialHash, BucketNumbers) {
    SpatialHash hash(10007, 0.08);
    EXPECT_EQ(hash.bucketOf(0, 0, 0), 0);
    EXPECT_EQ(hash.bucketOf(-1, 0, 0), 8498);
    EXPECT_EQ(hash.bucketOf(1, 2, 3), 776);
}

TEST(SpatialHash, CellOfCoordinates) {
    SpatialHash hash(10007, 0.08);
    EXPECT_EQ(hash.cellOf(0.08), 1);
    EXPECT_EQ(hash.cellOf(-0.01), -1);
    EXPECT_EQ(hash.cellOf(0.0), 0);
    // Not finite or out of range: clamped, never undefined.
    EXPECT_EQ(hash.cellOf(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(hash.cellOf(-1e300), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(hash.cellOf(std::numeric_limits<double>::quiet_NaN()), 0);
}

std::vector<Particle> particlesAt(std::initializer_list<Vector3d> points) {
    std::vector<Particle> particles;
    for (const Vector3d& p : points) {
        particles.emplace_back(p);
    }
    return particles;
}

TEST(SpatialHash, QueryBeforeBuildAndOnEmptyBuildIsEmpty) {
    SpatialHash hash(10007, 0.1);
    auto particles = particlesAt({Vector3d::Zero()});
    std::vector<int> out{7};
    hash.query(particles, Vector3d::Zero(), 1.0, out);
    EXPECT_TRUE(out.empty());

    std::vector<Particle> none;
    hash.build(none);
    EXPECT_TRUE(hash.isBuilt());
    hash.query(none, Vector3d::Zero(), 1.0, out);
    EXPECT_TRUE(out.empty());
}

TEST(SpatialHash, StrictRadiusAndSelf) {
    SpatialHash hash(10007, 0.1);
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(0.1, 0, 0), Vector3d(0.05, 0, 0)});
    hash.build(particles);
    std::vector<int> out;
    hash.query(particles, Vector3d::Zero(), 0.1, out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{0, 2}));  // exactly at r is not returned
    hash.query(particles, Vector3d::Zero(), 0.0, out);
    EXPECT_TRUE(out.empty());
}

TEST(SpatialHash, SharedBucketIsWalkedOncePerScannedCell) {
    // With a single bucket every cell shares it: a 27-cell scan walks it 27 times and
    // reports every qualifying particle as often.
    SpatialHash hash(1, 0.1);
    auto particles = particlesAt({Vector3d(0.05, 0.05, 0.05), Vector3d(0.06, 0.05, 0.05)});
    hash.build(particles);
    std::vector<int> out;
    hash.query(particles, Vector3d(0.05, 0.05, 0.05), 0.1, out);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 27);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 27);
}

TEST(SpatialHash, UnboundedScansAreSkipped) {
    SpatialHash hash(10007, 0.0);  // every quotient is infinite or undefined
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(1, 0, 0)});
    hash.build(particles);
    std::vector<int> out;
    hash.query(particles, Vector3d::Zero(), 0.5, out);
    EXPECT_TRUE(out.empty());

    SpatialHash fine(10007, 1e-6);
    fine.build(particles);
    fine.query(particles, Vector3d::Zero(), 1.0, out);  // 2e6 cells per axis
    EXPECT_TRUE(out.empty());
}

TEST(SpatialHash, ShorterParticleListThanBuiltAnswersNothing) {
    SpatialHash hash(10007, 0.1);
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(0.01, 0, 0)});
    hash.build(particles);
    particles.pop_back();
    std::vector<int> out;
    hash.query(particles, Vector3d::Zero(), 0.1, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace Kavri
