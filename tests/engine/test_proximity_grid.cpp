// The grid that finds self-contact candidates may visit extra particles but must visit
// every particle within the radius, and must say when it cannot answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/proximity_grid.h"

namespace Kavri {
namespace {

struct GridCase {
    const char* name;
    Vector3d offset;
    double radius;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

class ProximityGridSearch : public testing::TestWithParam<GridCase> {};

TEST_P(ProximityGridSearch, VisitsEveryParticleWithinTheRadius) {
    const GridCase& c = GetParam();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-10 * c.radius, 10 * c.radius);
    std::vector<Particle> particles;
    for (int i = 0; i < 3000; ++i) {
        particles.emplace_back(c.offset + Vector3d(at(random), at(random), at(random)));
    }
    // Points on cell borders and a point duplicated.
    const double cell = 2 * c.radius * (1 + 1e-6);
    for (int k = -3; k <= 3; ++k) {
        particles.emplace_back(c.offset + Vector3d(k * cell, 0.5 * c.radius, -k * cell));
    }
    particles.push_back(particles[5]);
    ProximityGrid grid;
    ASSERT_TRUE(grid.build(particles, c.radius));
    for (std::size_t q = 0; q < particles.size(); ++q) {
        for (double r : {c.radius, 0.5 * c.radius}) {
            // All particles, and only those above the querying one.
            for (const int above : {-1, static_cast<int>(q)}) {
                const Vector3d& p = particles[q].position;
                std::vector<int> visits(particles.size(), 0);
                ASSERT_TRUE(grid.forEachNear(p, r, above, [&](int j, const Vector3d& at) {
                    EXPECT_EQ(at, particles[j].position);
                    EXPECT_GT(j, above);
                    ++visits[j];
                    return true;
                }));
                for (std::size_t j = above + 1; j < particles.size(); ++j) {
                    if ((particles[j].position - p).squaredNorm() < r * r) {
                        ASSERT_GE(visits[j], 1) << "query " << q << " misses " << j;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clouds, ProximityGridSearch,
                         testing::Values(GridCase{"at_origin", Vector3d::Zero(), 0.02},
                                         GridCase{"far_out", Vector3d(1e5, -3e4, 7e3), 0.02},
                                         GridCase{"coarse", Vector3d(-1.0, 2.0, 0.5), 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProximityGrid, StopsWhenTheVisitSaysSo) {
    std::vector<Particle> particles(5, Particle(Vector3d::Zero()));
    ProximityGrid grid;
    ASSERT_TRUE(grid.build(particles, 0.1));
    int visits = 0;
    EXPECT_TRUE(grid.forEachNear(Vector3d::Zero(), 0.1, -1,
                                 [&](int, const Vector3d&) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
}

TEST(ProximityGrid, RefusesWhatItCannotGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Particle> fine(3, Particle(Vector3d(1, 2, 3)));
    auto visitNone = [](int, const Vector3d&) {
        ADD_FAILURE() << "visited";
        return true;
    };
    ProximityGrid grid;
    EXPECT_FALSE(grid.forEachNear(Vector3d::Zero(), 0.1, -1, visitNone));  // never built
    // The last three: the cell size overflows, or its inverse is no longer a normal number.
    for (double radius :
         {0.0, -0.1, nan, inf, 1e-320, 1e308, 5e307, std::numeric_limits<double>::max()}) {
        EXPECT_FALSE(grid.build(fine, radius)) << radius;
        EXPECT_FALSE(grid.forEachNear(Vector3d(1, 2, 3), 0.0, -1, visitNone));
    }
    for (const Vector3d& odd : {Vector3d(nan, 0, 0), Vector3d(0, inf, 0), Vector3d(0, 0, -1e300)}) {
        std::vector<Particle> particles = fine;
        particles.emplace_back(odd);
        EXPECT_FALSE(grid.build(particles, 0.1));
        EXPECT_FALSE(grid.forEachNear(Vector3d(1, 2, 3), 0.1, -1, visitNone));
    }
    EXPECT_FALSE(grid.build({}, 0.1));
    // Built, but asked beyond its radius or at a point it does not cover.
    ASSERT_TRUE(grid.build(fine, 0.1));
    EXPECT_FALSE(grid.forEachNear(Vector3d(1, 2, 3), 0.2, -1, visitNone));
    EXPECT_FALSE(grid.forEachNear(Vector3d(nan, 2, 3), 0.1, -1, visitNone));
    EXPECT_FALSE(grid.forEachNear(Vector3d(1, 1e300, 3), 0.1, -1, visitNone));
}

// Any finite radius and any finite position give defined cell numbers: near the end of the
// double range the grid builds, and a search whose reach overflows says it cannot answer.
TEST(ProximityGrid, CellsStayDefinedAtTheEndsOfTheDoubleRange) {
    const double top = std::numeric_limits<double>::max();
    std::vector<Particle> particles;
    for (double x : {-top, -1.7e308, 0.0, 1.7e308, top}) {
        particles.emplace_back(Vector3d(x, 0, 0));
    }
    ProximityGrid grid;
    ASSERT_TRUE(grid.build(particles, 1e306));
    EXPECT_FALSE(grid.forEachNear(Vector3d(top, 0, 0), 1e306, -1,
                                  [](int, const Vector3d&) { return true; }));
    int visits = 0;
    EXPECT_TRUE(grid.forEachNear(Vector3d(0, 0, 0), 1e306, -1, [&](int j, const Vector3d&) {
        visits += j == 2;
        return true;
    }));
    EXPECT_EQ(visits, 1);
    // Tiny radii: cells of a few hundred ulps of the smallest normal number.
    std::vector<Particle> close{Particle(Vector3d::Zero()), Particle(Vector3d(1e-300, 0, 0))};
    ASSERT_TRUE(grid.build(close, 1e-300));
    visits = 0;
    EXPECT_TRUE(grid.forEachNear(Vector3d::Zero(), 1e-300, 0, [&](int j, const Vector3d&) {
        visits += j == 1;
        return true;
    }));
    EXPECT_EQ(visits, 1);
}

}  // namespace
}  // namespace Kavri
