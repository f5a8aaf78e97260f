#pragma once

#include <cstddef>

#include "engine/world.h"

namespace Kavri {

// A scene whose animated collider moves at times the run never reaches runs on a collider
// that stands still, and says nothing: these name it instead, one Logger::warn line per
// collider, with its animation's first and last times, the solver's time and the "shot"
// that would run on the animation's frames.
namespace MissedAnimation {

// Looks at the animated colliders (keys, or a mesh following an archive) of world.colliders
// from index `first` on. Without a shot: one that starts moving more than half a 1/60 s
// frame after `solverTime`, or has stopped before it. With the world's shot: one whose
// animation does not overlap the shot's frames.
void warn(const World& world, std::size_t first, double solverTime);

}  // namespace MissedAnimation

}  // namespace Kavri
