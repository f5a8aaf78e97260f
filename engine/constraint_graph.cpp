#include "engine/constraint_graph.h"
#include "engine/parallel.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>

namespace Kavri {

void ConstraintGraph::buildFrom(const std::vector<std::unique_ptr<Constraint>>& constraints,
                                std::uint32_t seed) {
    nodeCount = static_cast<int>(constraints.size());
    edgeCount = 0;
    adjacency.assign(nodeCount, {});

    std::unordered_map<int, std::vector<int>> byParticle;
    for (int c = 0; c < nodeCount; ++c) {
        for (int id : constraints[c]->getParticleIds()) {
            byParticle[id].push_back(c);
        }
    }
    for (const auto& [particle, list] : byParticle) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            for (std::size_t m = k + 1; m < list.size(); ++m) {
                const int a = list[k];
                const int b = list[m];
                std::vector<int>& adjA = adjacency[a];
                if (std::find(adjA.begin(), adjA.end(), b) == adjA.end()) {
                    adjA.push_back(b);
                    adjacency[b].push_back(a);
                    ++edgeCount;
                }
            }
        }
    }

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
    std::vector<int> colour(nodeCount, -1);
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

    while (colouredCount < nodeCount) {
        std::vector<int> batch;
        const int batchIndex = static_cast<int>(batches.size());
#pragma omp parallel if (nodeCount >= kMinParallelItems)
        {
            const int threads = omp_get_num_threads();
            const int t = omp_get_thread_num();
            const int q = nodeCount / threads;
            const int r = nodeCount % threads;
            const int begin = t < r ? t * (q + 1) : r + t * q;
            const int end = begin + (t < r ? q + 1 : q);

            std::vector<int> kept;
            for (int i = begin; i < end; ++i) {
                if (!coloured[i] && !beaten(i)) {
                    kept.push_back(i);
                }
            }
#pragma omp barrier
#pragma omp critical
            {
                for (int i : kept) {
                    if (!coloured[i]) {
                        coloured[i] = 1;
                        colour[i] = batchIndex;
                        batch.push_back(i);
                        ++colouredCount;
                    }
                }
            }
        }
        // Threads enter the critical section in any order; ascending order is the order of
        // the blocks, so a batch looks the same for every thread count.
        std::sort(batch.begin(), batch.end());
        if (!batch.empty()) {
            batches.push_back(std::move(batch));
        }
    }
    return batches;
}

}  // namespace Kavri
