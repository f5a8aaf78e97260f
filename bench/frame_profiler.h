#pragma once

#include <array>

#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri::Bench {

enum Phase {
    kForces,
    kPredict,
    kConstraints,
    kPinsAttachments,
    kColliders,
    kSelfCollision,
    kPhaseCount
};

inline constexpr std::array<const char*, kPhaseCount> kPhaseNames = {
    "forces", "predict", "constraints", "pins_attachments", "colliders", "self_collision"};

// Seconds spent in each phase of the solver step.
using PhaseTimes = std::array<double, kPhaseCount>;

// One frame with the same calls, in the same order, as Solver::update, timing each phase.
void profiledUpdate(Solver& solver, World& world, double dt, PhaseTimes& times);

}  // namespace Kavri::Bench
