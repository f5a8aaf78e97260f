#pragma once

#include <optional>
#include <string>

#include "engine/shot.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/json_file.h"

namespace Kavri {

// A scene's "shot": {"fps": 24, "start": 1001, "end": 1072, "preroll": 24}, "preroll"
// optional (0). With it, the scene's "substeps" count per 1/60 s.
class ShotJson {
public:
    ShotJson() = delete;

    // The scene's shot, or none when it has no "shot". Throws std::invalid_argument naming the
    // key for a value that is not an object, "fps" that is not a finite number above zero,
    // frames that are not whole numbers of the 32-bit range, "end" before "start" or a
    // negative "preroll".
    static std::optional<Shot> read(const json& scene);
    // Runs the solver and the world on the shot: the solver's substeps, taken as the count
    // per 1/60 s, become the count per frame, and its clock goes to the pre-roll's first
    // frame. Throws std::invalid_argument, changing nothing, when no int holds that count.
    static void apply(Shot shot, Solver& solver, World& world);
    static ordered_json write(const Shot& shot);
    // The "substeps" a scene or physics preset saves: the solver's, or with a shot the count
    // per 1/60 s the scene had (the smallest that gives the solver's, if it was changed).
    static int savedSubsteps(const Solver& solver, const World& world);
    // "24 fps, frames 1001-1072, pre-roll 24" (no pre-roll part without one).
    static std::string summary(const Shot& shot);
};

}  // namespace Kavri
