/*
 * Checks ConstraintGraph, which links constraints that name a shared particle, gives each one a
 * seeded random weight and groups them into batches in which no particle appears twice. The
 * IdsOnly stub supplies only particle ids. colour() builds and colours a graph under a chosen
 * OpenMP thread count, so the tests can show that batches depend on the seed but not on the team
 * size.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/constraint_graph.h"
#include "engine/distance_constraint.h"

namespace Kavri {
namespace {

// A constraint that only reports particles; the graph never solves.
class IdsOnly : public Constraint {
public:
    explicit IdsOnly(std::vector<int> ids) : ids(std::move(ids)) {}
    void solve(std::vector<Particle>&, double) override {}
    std::vector<int> getParticleIds() const override { return ids; }

private:
    std::vector<int> ids;
};

// One stub per id list, in order, so a constraint's index is its place in the initializer list.
std::vector<std::unique_ptr<Constraint>> constraintsOn(
    std::initializer_list<std::vector<int>> idLists) {
    std::vector<std::unique_ptr<Constraint>> list;
    for (const auto& ids : idLists) {
        list.push_back(std::make_unique<IdsOnly>(ids));
    }
    return list;
}

// A grid of particles joined to their right, lower and diagonal neighbours.
std::vector<std::unique_ptr<Constraint>> gridConstraints(int n) {
    std::vector<std::unique_ptr<Constraint>> list;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Each cell links to its right, lower and lower-right neighbour. For n 24 that makes
            // 2*24*23 + 23*23 = 1633 constraints.
            const int i = r * n + c;
            if (c + 1 < n) {
                list.push_back(std::make_unique<IdsOnly>(std::vector<int>{i, i + 1}));
            }
            if (r + 1 < n) {
                list.push_back(std::make_unique<IdsOnly>(std::vector<int>{i, i + n}));
            }
            if (r + 1 < n && c + 1 < n) {
                list.push_back(std::make_unique<IdsOnly>(std::vector<int>{i, i + n + 1}));
            }
        }
    }
    return list;
}

// The previous OpenMP thread count is saved and put back after colouring, so later tests keep
// their own team size.
std::vector<std::vector<int>> colour(const std::vector<std::unique_ptr<Constraint>>& list,
                                     std::uint32_t seed, int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    ConstraintGraph graph;
    graph.buildFrom(list, seed);
    auto batches = graph.colorBatches();
    omp_set_num_threads(before);
    return batches;
}

// An edge joins two constraints that share a particle, counted once even when they share two. A
// constraint with no particles is still a node but has no edges. Even an empty list yields one
// batch, which is empty.
TEST(ConstraintGraph, SmallCases) {
    struct Case {
        const char* name;
        std::vector<std::unique_ptr<Constraint>> list;
        int edges;
        std::size_t batches;
    };
    Case cases[] = {
        {"empty", constraintsOn({}), 0, 1},
        {"one", constraintsOn({{0, 1}}), 0, 1},
        {"disjoint pair", constraintsOn({{0, 1}, {2, 3}}), 0, 1},
        {"sharing one particle", constraintsOn({{0, 1}, {1, 2}}), 1, 2},
        {"sharing two particles counts one edge", constraintsOn({{0, 1}, {0, 1, 2, 3}}), 1, 2},
        {"no particles", constraintsOn({{}, {0, 1}}), 0, 1},
    };
    for (Case& k : cases) {
        ConstraintGraph graph;
        graph.buildFrom(k.list, 42);
        EXPECT_EQ(graph.getNodeCount(), static_cast<int>(k.list.size())) << k.name;
        EXPECT_EQ(graph.getEdgeCount(), k.edges) << k.name;
        EXPECT_EQ(graph.colorBatches().size(), k.batches) << k.name;
    }
    ConstraintGraph empty;
    empty.buildFrom({}, 42);
    EXPECT_EQ(empty.colorBatches(), std::vector<std::vector<int>>{{}});
}

// One weight per constraint, in order, each equal to a generate_canonical draw from mt19937 seeded
// with the build seed.
TEST(ConstraintGraph, WeightsAreCanonicalMersenneDoubles) {
    auto list = constraintsOn({{0}, {1}, {2}});
    ConstraintGraph graph;
    graph.buildFrom(list, 42);
    std::mt19937 reference(42);
    for (double w : graph.getWeights()) {
        const double expected = std::generate_canonical<double, 53>(reference);
        EXPECT_EQ(w, expected);
    }
}

// Every constraint must appear in exactly one batch, and no batch may name a particle twice. Seed
// 42 must give identical batches on 1, 3 and 8 threads, while seed 7 must differ.
TEST(ConstraintGraph, BatchesAreAProperColouringIndependentOfThreads) {
    auto list = gridConstraints(24);
    const auto batches = colour(list, 42, 8);
    std::vector<int> seen(list.size(), 0);
    for (const auto& batch : batches) {
        std::set<int> particles;
        for (int c : batch) {
            ++seen[c];
            for (int id : list[c]->getParticleIds()) {
                EXPECT_TRUE(particles.insert(id).second) << "particle " << id << " twice";
            }
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    EXPECT_EQ(colour(list, 42, 1), batches);
    EXPECT_EQ(colour(list, 42, 3), batches);
    EXPECT_EQ(colour(list, 42, 8), batches);
    EXPECT_NE(colour(list, 7, 8), batches);
}

TEST(ConstraintGraph, EqualWeightsNeverShareABatch) {
    // 53-bit weights practically never tie, so force one: the lower index wins the tie.
    auto list = constraintsOn({{0, 1}, {1, 2}});
    ConstraintGraph graph;
    graph.buildFrom(list, 42);
    auto& weights = const_cast<std::vector<double>&>(graph.getWeights());
    // Writing through the const_cast reference changes the graph's own weights. The expected
    // {{0},{1}} shows that tied neighbours still split, with index 0 first.
    weights[1] = weights[0];
    EXPECT_EQ(graph.colorBatches(), (std::vector<std::vector<int>>{{0}, {1}}));
}

// The edges as the pairwise rule makes them: for each particle, every pair of the
// constraints naming it (in list order, a constraint once per naming), added to both lists
// unless already in the first one's list.
TEST(ConstraintGraph, EdgesFollowThePairwiseRule) {
    std::mt19937 random(17);
    // Ids may be negative, and a constraint may hold 0 to 4 ids with repeats. A repeated id puts
    // the pair (c, c) in the list, which inserts c into its own list twice as one edge.
    std::uniform_int_distribution<int> particle(-3, 40);
    std::uniform_int_distribution<int> size(0, 4);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::unique_ptr<Constraint>> list;
        for (int c = 0; c < 60; ++c) {
            std::vector<int> ids(size(random));
            for (int& id : ids) {
                id = particle(random);
            }
            list.push_back(std::make_unique<IdsOnly>(ids));
        }
        std::map<int, std::vector<int>> byParticle;
        for (int c = 0; c < static_cast<int>(list.size()); ++c) {
            for (int id : list[c]->getParticleIds()) {
                byParticle[id].push_back(c);
            }
        }
        // A multiset keeps duplicate neighbours, so the comparison also catches duplicates in the
        // graph's adjacency.
        std::vector<std::multiset<int>> expected(list.size());
        int edges = 0;
        for (const auto& [id, named] : byParticle) {
            for (std::size_t k = 0; k < named.size(); ++k) {
                for (std::size_t m = k + 1; m < named.size(); ++m) {
                    // Only the first constraint's list is checked for the pair before it is added
                    // to both.
                    if (!expected[named[k]].contains(named[m])) {
                        expected[named[k]].insert(named[m]);
                        expected[named[m]].insert(named[k]);
                        ++edges;
                    }
                }
            }
        }
        ConstraintGraph graph;
        graph.buildFrom(list, 42);
        ASSERT_EQ(graph.getEdgeCount(), edges) << "round " << round;
        for (std::size_t c = 0; c < list.size(); ++c) {
            const auto& got = graph.getAdjacency()[c];
            ASSERT_EQ(std::multiset<int>(got.begin(), got.end()), expected[c])
                << "round " << round << ", constraint " << c;
        }
    }
}

}  // namespace
}  // namespace Kavri
