#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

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

// Cells are the floor of the quotient, clamped into the 32-bit range, for every quotient.
TEST(SpatialHash, CellOfIsTheClampedFloor) {
    auto expected = [](double q) {
        const double f = std::floor(q);
        if (std::isnan(f)) {
            return std::int32_t{0};
        }
        if (f <= -2147483648.0) {
            return std::numeric_limits<std::int32_t>::min();
        }
        if (f >= 2147483647.0) {
            return std::numeric_limits<std::int32_t>::max();
        }
        return static_cast<std::int32_t>(f);
    };
    SpatialHash unit(10007, 1.0);
    for (double q : {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1e-300, -1e-300, 2147483646.5, 2147483647.0,
                     2147483647.5, -2147483647.5, -2147483648.0, -2147483648.5, 1e20, -1e20,
                     std::nextafter(-3.0, 0.0), std::nextafter(-3.0, -4.0)}) {
        EXPECT_EQ(unit.cellOf(q), expected(q)) << q;
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    SpatialHash hash(10007, 0.02);
    for (int k = 0; k < 100000; ++k) {
        const double x = coordinate(random);
        ASSERT_EQ(hash.cellOf(x), expected(x / 0.02)) << x;
    }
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

TEST(SpatialHash, BucketsMatchThePlainRemainderForEveryTableSize) {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> cell(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
    for (int size : {1, 2, 3, 7, 101, 10007, 65536, 1000003, 2147483647}) {
        SpatialHash hash(size, 0.1);
        for (int k = 0; k < 20000; ++k) {
            const std::int32_t x = cell(random), y = cell(random), z = cell(random);
            const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                                    (static_cast<std::uint32_t>(y) * 19349663u) ^
                                    (static_cast<std::uint32_t>(z) * 83492791u);
            ASSERT_EQ(hash.bucketOf(x, y, z),
                      static_cast<int>(h % static_cast<std::uint32_t>(size)))
                << "table " << size << " cell " << x << " " << y << " " << z;
        }
    }
}

// The solver's query reports exactly what `query` reports above the querying particle, in
// the same order with the same repeats, just after a build, after every bucket followed
// the particles' moves, and after single moves were noted.
struct AboveCase {
    const char* name;
    int tableSize;
    double spread;  // how far the particles move after the build
};

void PrintTo(const AboveCase& c, std::ostream* os) {
    *os << c.name;
}

class SpatialHashAbove : public testing::TestWithParam<AboveCase> {};

TEST_P(SpatialHashAbove, MatchesQueryAboveTheParticle) {
    const AboveCase& c = GetParam();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-0.3, 0.3);
    std::uniform_real_distribution<double> shift(-c.spread, c.spread);
    std::vector<Particle> particles;
    for (int i = 0; i < 600; ++i) {
        particles.emplace_back(
            Vector3d(coordinate(random), coordinate(random), 0.02 * coordinate(random)));
    }
    const double radius = 0.05;
    SpatialHash hash(c.tableSize, radius);
    hash.build(particles);

    std::vector<int> all;
    std::vector<int> above;
    auto expectSame = [&](const char* stage) {
        for (int i = 0; i < static_cast<int>(particles.size()); ++i) {
            hash.query(particles, particles[i].position, radius, all);
            std::erase_if(all, [i](int j) { return j <= i; });
            hash.queryAbove(particles, i, radius, above);
            ASSERT_EQ(above, all) << stage << ", particle " << i;
        }
    };
    expectSame("just built");
    for (Particle& p : particles) {
        p.position += Vector3d(shift(random), shift(random), shift(random));
    }
    for (int b = 0; b < c.tableSize; ++b) {
        hash.refreshBucket(particles, b);
    }
    expectSame("buckets refreshed");
    for (int i = 0; i < static_cast<int>(particles.size()); i += 7) {
        particles[i].position += Vector3d(shift(random), shift(random), 0.0);
        hash.noteMove(i, particles[i].position);
    }
    expectSame("moves noted");
}

INSTANTIATE_TEST_SUITE_P(Tables, SpatialHashAbove,
                         testing::Values(AboveCase{"solver_table", 10007, 0.03},
                                         AboveCase{"crowded", 13, 0.03},
                                         AboveCase{"single_bucket", 1, 0.03},
                                         AboveCase{"far_moves", 10007, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpatialHash, QueryAboveAnswersNothingWhereQueryDoes) {
    SpatialHash hash(10007, 0.1);
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(0.01, 0, 0)});
    std::vector<int> out{7};
    hash.queryAbove(particles, 0, 0.1, out);  // not built
    EXPECT_TRUE(out.empty());
    hash.build(particles);
    hash.queryAbove(particles, 0, 0.1, out);
    EXPECT_EQ(out, std::vector<int>{1});
    hash.queryAbove(particles, 1, 0.1, out);  // nothing above the last id
    EXPECT_TRUE(out.empty());
    particles.pop_back();
    hash.queryAbove(particles, 0, 0.1, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace Kavri
