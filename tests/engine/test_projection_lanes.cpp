/*
 * Checks that the vector-lane projections projectPairLanes and projectHingeLanes give, bit for
 * bit, the positions and lambdas of projectPair or projectHinge run once per entry in order.
 * Random fixtures give each entry four particles of its own and a warm-start lambda. Each case
 * spoils one entry, for every lane count up to kLaneCount and every lane position, so degenerate,
 * stiff, immovable and NaN inputs are compared in each slot. Tests skip on processors without
 * vector lanes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/bending_projection.h"
#include "engine/lane_math.h"
#include "engine/pair_projection.h"
#include "engine/projection_lanes.h"

namespace Kavri {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same bits, or NaN on both sides (which NaN an operation passes on is the processor's
// choice, not the solver's).
bool sameValue(double a, double b) {
    // memcmp tells +0 from -0, so a zero whose sign flips counts as a difference.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

void expectSame(const std::vector<Particle>& lanes, const std::vector<Particle>& single,
                const std::vector<double>& laneLambdas, const std::vector<double>& singleLambdas) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(sameValue(lanes[i].position[k], single[i].position[k]))
                << "particle " << i << " coordinate " << k << ": " << lanes[i].position[k]
                << " against " << single[i].position[k];
        }
    }
    for (std::size_t e = 0; e < laneLambdas.size(); ++e) {
        EXPECT_TRUE(sameValue(laneLambdas[e], singleLambdas[e])) << "entry " << e;
    }
}

// Entry e owns particles 4e .. 4e + 3, so the entries share none. `spoil` makes one entry
// end without effect (or run on NaN) in its own way.
struct LaneCase {
    const char* name;
    std::function<void(std::vector<Particle>&, BatchEntry&)> spoil;
};

struct Fixture {
    std::vector<Particle> particles;
    std::vector<BatchEntry> entries;
    std::vector<double> lambdas;
};

// Particle 1 of entry 2 gets inverse mass 0, so batches of three or more lanes hold one fixed
// particle; the others get 0.5 to 1.5.
Fixture randomEntries(std::mt19937& random, int count, bool hinges) {
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Fixture f;
    for (int e = 0; e < count; ++e) {
        for (int k = 0; k < 4; ++k) {
            f.particles.emplace_back(
                Vector3d(coordinate(random), coordinate(random), coordinate(random)));
            f.particles.back().setInverseMass(k == 1 && e == 2 ? 0.0 : unit(random) + 0.5);
        }
        const int first = 4 * e;
        // Pair entries name only the first two particles; rest lies in [0, 1) and compliance in
        // [0, 1e-6).
        BatchEntry entry{{first, first + 1, -1, kDistanceEntry}, unit(random), 1e-6 * unit(random)};
        if (hinges) {
            entry.particleIds = {first, first + 1, first + 2, first + 3};
            // Hinge entries use all four particles and a rest value in [0, 2).
            entry.rest = 2.0 * unit(random);
        }
        f.entries.push_back(entry);
        // A small nonzero starting lambda, so accumulation from a warm start is compared too.
        f.lambdas.push_back(1e-3 * coordinate(random));
    }
    return f;
}

void runCases(bool hinges, const std::vector<LaneCase>& cases) {
    if (!lanes::vectorLanesAvailable()) {
        GTEST_SKIP() << "this processor has no vector lanes";
    }
    // Fixed seed; the generator keeps advancing across cases, so each combination gets different
    // but repeatable data.
    std::mt19937 random(7);
    const double dt = 1.0 / 900.0;
    for (const LaneCase& c : cases) {
        for (int count = 1; count <= lanes::kLaneCount; ++count) {
            for (int spoiled = 0; spoiled < count; ++spoiled) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) +
                             " lanes, spoiled lane " + std::to_string(spoiled));
                Fixture f = randomEntries(random, count, hinges);
                c.spoil(f.particles, f.entries[spoiled]);
                // The scalar path runs on a copy, since both paths change particles and lambdas in
                // place.
                Fixture single = f;
                // Entries share no particles, so one-after-another projection is the result the
                // lanes must reproduce exactly.
                for (int e = 0; e < count; ++e) {
                    const BatchEntry& entry = single.entries[e];
                    const auto& ids = entry.particleIds;
                    if (hinges) {
                        projectHinge(single.particles, ids[0], ids[1], ids[2], ids[3], entry.rest,
                                     entry.compliance, dt, single.lambdas[e]);
                    } else {
                        projectPair(single.particles, ids[0], ids[1], entry.rest, entry.compliance,
                                    dt, single.lambdas[e]);
                    }
                }
                if (hinges) {
                    projectHingeLanes(f.particles.data(), f.entries.data(), f.lambdas.data(), count,
                                      dt);
                } else {
                    projectPairLanes(f.particles.data(), f.entries.data(), f.lambdas.data(), count,
                                     dt);
                }
                expectSame(f.particles, single.particles, f.lambdas, single.lambdas);
            }
        }
    }
}

Vector3d& at(std::vector<Particle>& particles, const BatchEntry& entry, int slot) {
    return particles[entry.particleIds[slot]].position;
}

TEST(ProjectionLanes, PairsEqualOneProjectionPerEntryBitForBit) {
    runCases(
        false,
        {
            {"ordinary", [](auto&, auto&) {}},
            {"coincident ends", [](auto& p, auto& entry) { at(p, entry, 1) = at(p, entry, 0); }},
            {"both ends immovable",
             [](auto& p, auto& entry) {
                 p[entry.particleIds[0]].setInverseMass(0.0);
                 p[entry.particleIds[1]].setInverseMass(0.0);
             }},
            {"stiff (zero compliance)", [](auto&, auto& entry) { entry.compliance = 0.0; }},
            {"NaN position", [](auto& p, auto& entry) { at(p, entry, 0).x() = kNaN; }},
        });
}

TEST(ProjectionLanes, HingesEqualOneProjectionPerEntryBitForBit) {
    runCases(true, {
                       {"ordinary", [](auto&, auto&) {}},
                       {"coincident hinge ends",
                        [](auto& p, auto& entry) { at(p, entry, 1) = at(p, entry, 0); }},
                       {"wing on the hinge line",
                        [](auto& p, auto& entry) {
                            // Slot 2 sits at the midpoint of the edge between slots 0 and 1.
                            at(p, entry, 2) = 0.5 * (at(p, entry, 0) + at(p, entry, 1));
                        }},
                       {"flat hinge at rest",
                        [](auto& p, auto& entry) {
                            // All four points in the z = 0 plane, wings on opposite sides of the
                            // edge, with rest 0.
                            at(p, entry, 0) = Vector3d(0, 0, 0);
                            at(p, entry, 1) = Vector3d(1, 0, 0);
                            at(p, entry, 2) = Vector3d(0.5, 1, 0);
                            at(p, entry, 3) = Vector3d(0.5, -1, 0);
                            entry.rest = 0.0;
                        }},
                       {"folded the other way",
                        [](auto& p, auto& entry) { std::swap(at(p, entry, 2), at(p, entry, 3)); }},
                       {"immovable",
                        [](auto& p, auto& entry) {
                            for (int id : entry.particleIds) {
                                p[id].setInverseMass(0.0);
                            }
                            // Every particle fixed and compliance 0, so the entry has nothing that
                            // can move.
                            entry.compliance = 0.0;
                        }},
                       {"NaN position", [](auto& p, auto& entry) { at(p, entry, 3).y() = kNaN; }},
                   });
}

TEST(ProjectionLanes, HingesDoNothingBelowTheShortestStep) {
    if (!lanes::vectorLanesAvailable()) {
        GTEST_SKIP() << "this processor has no vector lanes";
    }
    std::mt19937 random(11);
    Fixture f = randomEntries(random, lanes::kLaneCount, true);
    const Fixture before = f;
    // Half of kMinHingeStep: below that step the lanes must leave positions and lambdas
    // bit-identical.
    projectHingeLanes(f.particles.data(), f.entries.data(), f.lambdas.data(), lanes::kLaneCount,
                      0.5 * kMinHingeStep);
    expectSame(f.particles, before.particles, f.lambdas, before.lambdas);
}

}  // namespace
}  // namespace Kavri
