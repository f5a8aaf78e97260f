#pragma once

// The solver's private machinery. Only the solver's own sources include this header, so
// changing the batch walk or the self-collision pass rebuilds only them.

#include <vector>

#include "engine/batch_entry.h"
#include "engine/batch_schedule.h"
#include "engine/constraint.h"
#include "engine/self_collision.h"
#include "engine/solver.h"

namespace Kavri {

// The batches as the solve walks them, all in one array, batch after batch, so the solve
// streams through it instead of chasing each constraint into the heap. A distance constraint or a
// hinge (exactly those classes) appearing once in the batches is held here whole: its immutable
// ids, rest value and compliance, and in batchLambdas its multiplier, which lives there from
// resetLambdas() until storeLambdas() copies it back into the object. Any other entry is solved
// through its object (batchConstraints). Derived from batches and constraints alone: every update
// checks it against them and rebuilds it when any entry differs.
struct Solver::Internals {
    // In walk order: within a batch, the entries that share no particle come first, grouped
    // by stretches of the particle range (the chunks of the walk, compact on the cloth),
    // within a stretch by kind (so several of a kind are projected at once), then by lowest
    // particle; they commute, so their order changes no result. The rest of the batch
    // follows as listed (see orderWalk).
    std::vector<BatchEntry> batchEntries;
    BatchSchedule batchSchedule;
    // Per chunk of the schedule: whether its entries share no particle (1) or must be
    // solved one by one in their order (0).
    std::vector<char> chunkCommutes;
    // Per entry: the index of the constraint it stands for and its object, and the
    // multiplier of a flat entry, apart so the reset of every substep is one small fill.
    std::vector<int> batchConstraintIds;
    std::vector<Constraint*> batchConstraints;
    std::vector<double> batchLambdas;
    // Batch b owns entries [batchBegin[b], batchBegin[b + 1]), of which those before
    // sortedEnd[b] are the sorted ones.
    std::vector<int> batchBegin{0};
    std::vector<int> sortedEnd;
    // The batches as listed when the entries were built, for the check against batches.
    std::vector<int> builtBatchIds;
    // The constraints whose multiplier lives in their object (list order), and the constraint
    // list as it was when the entries were built (later ones keep theirs in their objects).
    std::vector<int> objectLambdaIds;
    std::vector<const Constraint*> builtConstraints;
    // Whether the flat entries hold the current multipliers (their objects' are stale).
    bool lambdasInEntries = false;
    SelfCollision selfCollision;

    // Drops the flat entries, keeping their arrays' memory for the next build.
    void clearEntries() {
        batchEntries.clear();
        batchConstraintIds.clear();
        batchConstraints.clear();
        batchLambdas.clear();
        batchBegin.assign(1, 0);
        sortedEnd.clear();
        builtBatchIds.clear();
        chunkCommutes.clear();
    }
};

}  // namespace Kavri
