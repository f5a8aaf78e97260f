#include "engine/constraint_graph.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace Kavri {

void ConstraintGraph::buildFrom(const std::vector<std::unique_ptr<Constraint>>& constraints,
                                std::uint32_t seed) {
    nodeCount = static_cast<int>(constraints.size());
    edgeCount = 0;
    adjacency.assign(nodeCount, {});

    // Who names which particle, both ways, as flat lists: per constraint its particles, and
    // (particle, constraint) pairs sorted by particle, constraints ascending within one.
    std::vector<int> idStart(nodeCount + 1, 0);
    std::vector<int> ids;
    for (int c = 0; c < nodeCount; ++c) {
        for (int id : constraints[c]->getParticleIds()) {
            ids.push_back(id);
        }
        idStart[c + 1] = static_cast<int>(ids.size());
    }
    std::vector<std::pair<int, int>> named;
    named.reserve(ids.size());
    for (int c = 0; c < nodeCount; ++c) {
        for (int k = idStart[c]; k < idStart[c + 1]; ++k) {
            named.emplace_back(ids[k], c);
        }
    }
    std::sort(named.begin(), named.end());
    auto sharers = [&](int id) {
        const auto first = std::lower_bound(named.begin(), named.end(), std::pair{id, -1});
        auto last = first;
        while (last != named.end() && last->first == id) {
            ++last;
        }
        return std::pair{first, last};
    };

    // A node's neighbours are the other constraints naming one of its particles, each once:
    // the same edges as comparing every pair of constraints that share a particle and
    // keeping the first, gathered per node so each list is allocated once at its size.
    std::vector<int> seenBy(nodeCount, -1);
    std::vector<int> neighbours;
    for (int c = 0; c < nodeCount; ++c) {
        neighbours.clear();
        seenBy[c] = c;
        for (int k = idStart[c]; k < idStart[c + 1]; ++k) {
            const auto [first, last] = sharers(ids[k]);
            for (auto it = first; it != last; ++it) {
                if (seenBy[it->second] != c) {
                    seenBy[it->second] = c;
                    neighbours.push_back(it->second);
                }
            }
        }
        edgeCount += static_cast<int>(neighbours.size());
        // A constraint naming one particle twice is paired with itself once: an edge of its
        // own, listed twice in its list.
        const auto own = ids.begin() + idStart[c];
        const auto ownEnd = ids.begin() + idStart[c + 1];
        for (auto it = own; it != ownEnd; ++it) {
            if (std::find(it + 1, ownEnd, *it) != ownEnd) {
                neighbours.push_back(c);
                neighbours.push_back(c);
                edgeCount += 2;
                break;
            }
        }
        adjacency[c].assign(neighbours.begin(), neighbours.end());
    }
    edgeCount /= 2;

    // Two 32-bit outputs per weight, low half first: the canonical 53-bit double of mt19937.
    weights.resize(nodeCount);
    std::mt19937 generator(seed);
    const double largestBelowOne = std::nextafter(1.0, 0.0);
    for (int i = 0; i < nodeCount; ++i) {
        const double u1 = generator();
        const double u2 = generator();
        const double w = (u1 + u2 * 4294967296.0) / 18446744073709551616.0;
        weights[i] = w >= 1.0 ? largestBelowOne : w;
    }
}

std::vector<std::vector<int>> ConstraintGraph::colorBatches() const {
    if (nodeCount == 0) {
        return {{}};
    }
    std::vector<char> coloured(nodeCount, 0);
    int colouredCount = 0;
    std::vector<std::vector<int>> batches;

    // A neighbour beats node i when it is still uncoloured and has a greater weight; equal
    // weights go to the lower index, so two neighbours never enter one batch together.
    auto beaten = [&](int i) {
        for (int j : adjacency[i]) {
            if (!coloured[j] && (weights[j] > weights[i] || (weights[j] == weights[i] && j < i))) {
                return true;
            }
        }
        return false;
    };

    // Which nodes enter this round's batch: decided from the colours before the round, each
    // node on its own, so it does not matter which thread decides which.
    std::vector<char> picked(nodeCount, 0);
    while (colouredCount < nodeCount) {
        std::vector<int> batch;
        parallelFor(nodeCount, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                picked[i] = !coloured[i] && !beaten(i);
            }
        });
        for (int i = 0; i < nodeCount; ++i) {
            if (picked[i]) {
                coloured[i] = 1;
                batch.push_back(i);
                ++colouredCount;
            }
        }
        if (!batch.empty()) {
            batches.push_back(std::move(batch));
        }
    }
    return batches;
}

}  // namespace Kavri
