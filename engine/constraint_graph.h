#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/constraint.h"

namespace Kavri {

// Conflict graph of the solver's constraints (an edge between two constraints that share a
// particle), coloured into batches of independent constraints by random-priority passes.
class ConstraintGraph {
public:
    void buildFrom(const std::vector<std::unique_ptr<Constraint>>& constraints, std::uint32_t seed);
    std::vector<std::vector<int>> colorBatches() const;

    int getNodeCount() const { return nodeCount; }
    int getEdgeCount() const { return edgeCount; }
    const std::vector<std::vector<int>>& getAdjacency() const { return adjacency; }
    const std::vector<double>& getWeights() const { return weights; }

private:
    int nodeCount = 0;
    int edgeCount = 0;
    std::vector<std::vector<int>> adjacency;
    std::vector<double> weights;
};

}  // namespace Kavri
