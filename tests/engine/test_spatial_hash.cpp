/*
 * Tests SpatialHash on its cell index, the clamped floor of a coordinate over the cell size, and
 * on its bucket, a wrapping 32-bit XOR of three multiplied cell coordinates taken modulo the table
 * size. Queries return each particle strictly inside the radius once for every scanned cell whose
 * bucket holds it, so shared buckets give repeats. Oversized scans and table sizes it cannot index
 * are refused, and scanned buckets follow a fixed x, y, z order.
 */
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
    // As a uint32, -1 is 2^32 - 1, so the hash is 2^32 - 73856093 = 4221111203, and 4221111203 mod
    // 10007 = 8498.
    EXPECT_EQ(hash.bucketOf(-1, 0, 0), 8498);
    EXPECT_EQ(hash.bucketOf(1, 2, 3), 776);
}

TEST(SpatialHash, CellOfCoordinates) {
    SpatialHash hash(10007, 0.08);
    EXPECT_EQ(hash.cellOf(0.08), 1);
    // The floor, not truncation: -0.01 / 0.08 lies in cell -1, not 0.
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
    // Reference model: NaN maps to 0, floors at or beyond the int32 limits clamp to them, and
    // anything else is the floor itself.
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
    // Values sit at the boundaries: signed zeros, tiny magnitudes, either side of both int32
    // limits, and the two doubles next to -3, which floor to -3 and -4.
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

// Particle ids are the indices of the points in the order given.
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
    // Before any build the query clears the 7 already in out and finds nothing.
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
    // The particle at distance exactly 0.1 is left out; with radius 0 even the particle at the
    // query point is not returned.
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
    // The scan spans 0.05 - 0.1 = -0.05 to 0.15 per axis, cells -1 to 1, so 3 * 3 * 3 = 27 cells
    // all share bucket 0.
    hash.query(particles, Vector3d(0.05, 0.05, 0.05), 0.1, out);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 27);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 27);
}

// A block of cells too large to walk is refused, never answered with a wrong list.
TEST(SpatialHash, ScansTooLargeToWalkAreRefused) {
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(1, 0, 0)});
    struct Scan {
        double cellSize;
        double radius;
    };
    // In the last scan 128.4 around 0 covers cells -129 to 128, which is 258 per axis, and 258^3 =
    // 17173512 exceeds 2^24 = 16777216.
    for (const Scan& scan : {Scan{0.0, 0.5},       // every quotient infinite or undefined
                             Scan{1e-6, 1.0},      // 2e6 cells per axis
                             Scan{1e-300, 1e300},  // quotients beyond the 32-bit range
                             Scan{1.0, 128.4}}) {  // 258 cells per axis: just over 2^24
        SpatialHash hash(10007, scan.cellSize);
        hash.build(particles);
        std::vector<int> out{7};
        // query throws, while collect returns false and leaves out empty, so neither gives a
        // partial list.
        EXPECT_THROW(hash.query(particles, Vector3d::Zero(), scan.radius, out),
                     std::invalid_argument)
            << scan.cellSize;
        out = {7};
        EXPECT_FALSE(hash.collect(particles, Vector3d::Zero(), scan.radius, out));
        EXPECT_TRUE(out.empty());
    }
}

// A large block that can be walked answers in full: one entry per scanned cell.
TEST(SpatialHash, LargeWalkableScanAnswersInFull) {
    auto particles = particlesAt({Vector3d(0.5, 0.5, 0.5), Vector3d(1000, 0, 0)});
    SpatialHash hash(1, 1.0);
    hash.build(particles);
    std::vector<int> out;
    // -49.9 floors to -50 and 50.9 to 50, giving 101 cells per axis; 101^3 = 1030301 is below
    // 2^24. Particle 1 at x = 1000 is outside the radius and never appears.
    hash.query(particles, Vector3d(0.5, 0.5, 0.5), 50.4, out);  // cells -50 to 50 per axis
    EXPECT_EQ(std::ssize(out), 101 * 101 * 101);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 101 * 101 * 101);
}

TEST(SpatialHash, RefusesTableSizesItCannotIndex) {
    // Zero, negative, INT_MAX and 2^40 are refused both by checkTableSize and by the constructor,
    // while kMaxTableSize and 1 are accepted.
    for (long long size : {0LL, -5LL, 2147483647LL, 1LL << 40}) {
        EXPECT_THROW(SpatialHash::checkTableSize(size), std::invalid_argument) << size;
    }
    EXPECT_THROW(SpatialHash(std::numeric_limits<int>::max(), 0.1), std::invalid_argument);
    EXPECT_THROW(SpatialHash(0, 0.1), std::invalid_argument);
    EXPECT_NO_THROW(SpatialHash(SpatialHash::kMaxTableSize, 0.1));
    EXPECT_NO_THROW(SpatialHash(1, 0.1));
}

TEST(SpatialHash, ShorterParticleListThanBuiltAnswersNothing) {
    SpatialHash hash(10007, 0.1);
    auto particles = particlesAt({Vector3d(0, 0, 0), Vector3d(0.01, 0, 0)});
    hash.build(particles);
    particles.pop_back();
    std::vector<int> out;
    // Ids built for the longer list are not reported once the list has shrunk, so the removed
    // particle is never indexed.
    hash.query(particles, Vector3d::Zero(), 0.1, out);
    EXPECT_TRUE(out.empty());
}

TEST(SpatialHash, BucketsMatchThePlainRemainderForEveryTableSize) {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> cell(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
    for (int size : {1, 2, 3, 7, 101, 10007, 65536, 1000003, SpatialHash::kMaxTableSize}) {
        SpatialHash hash(size, 0.1);
        for (int k = 0; k < 20000; ++k) {
            const std::int32_t x = cell(random), y = cell(random), z = cell(random);
            // The multiplications wrap modulo 2^32 as unsigned arithmetic; the 20000 random
            // full-range cells include negative ones.
            const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                                    (static_cast<std::uint32_t>(y) * 19349663u) ^
                                    (static_cast<std::uint32_t>(z) * 83492791u);
            ASSERT_EQ(hash.bucketOf(x, y, z),
                      static_cast<int>(h % static_cast<std::uint32_t>(size)))
                << "table " << size << " cell " << x << " " << y << " " << z;
        }
    }
}

// The buckets a query walks are those of the block's cells in scan order: x outermost, z
// innermost, each from its lowest cell to its highest.
TEST(SpatialHash, ScannedBucketsFollowTheBlockInScanOrder) {
    // Block for radius 0.12 around p with cell 0.1: x from -0.07 to 0.17 gives cells -1..1, y from
    // -0.35 to -0.11 gives -4..-2, z from 0.19 to 0.43 gives 1..4, so 3 * 3 * 4 = 36.
    SpatialHash hash(101, 0.1);
    const Vector3d p(0.05, -0.23, 0.31);
    const double radius = 0.12;
    std::vector<int> expected;
    for (int x = hash.cellOf(p.x() - radius); x <= hash.cellOf(p.x() + radius); ++x) {
        for (int y = hash.cellOf(p.y() - radius); y <= hash.cellOf(p.y() + radius); ++y) {
            for (int z = hash.cellOf(p.z() - radius); z <= hash.cellOf(p.z() + radius); ++z) {
                expected.push_back(hash.bucketOf(x, y, z));
            }
        }
    }
    std::vector<int> visited;
    EXPECT_TRUE(hash.forEachScannedBucket(p, radius, [&](int b) { visited.push_back(b); }));
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(expected.size(), 3u * 3u * 4u);
    visited.clear();
    // A negative radius puts the lowest cell above the highest, so no bucket is visited, yet the
    // scan still reports success.
    EXPECT_TRUE(hash.forEachScannedBucket(p, -0.1, [&](int b) { visited.push_back(b); }));
    EXPECT_TRUE(visited.empty());  // a negative radius scans nothing
}

}  // namespace
}  // namespace Kavri
