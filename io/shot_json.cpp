/*
 * Converts a scene's "shot" entry between JSON and a Shot, and puts a Shot to work on a solver and
 * world. read() takes every value through helpers that throw std::invalid_argument with the prefix
 * "Shot: ". apply() and savedSubsteps() convert the substep count between per-1/60-s and
 * per-frame, keeping the per-1/60-s count on the shot.
 */
#include "io/shot_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Kavri {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument("Shot: " + why);
}

std::string text(const json& value) {
    // A single-line dump with invalid UTF-8 replaced, so building an error message cannot itself
    // throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const json& required(const json& shot, const char* key) {
    const auto it = shot.find(key);
    if (it == shot.end()) {
        refuse(std::string("\"") + key + "\" is missing");
    }
    return *it;
}

double readFps(const json& value) {
    // Only the type is checked here; integers and floats are both accepted.
    if (!value.is_number()) {
        refuse("\"fps\" must be a number, not " + text(value));
    }
    return value.get<double>();
}

// A frame number: a JSON integer, or a float of a whole value (1001.0), that a 32-bit counter
// holds.
std::int32_t readFrame(const json& value, const char* key) {
    constexpr auto kLowest = double{std::numeric_limits<std::int32_t>::min()};
    constexpr auto kHighest = double{std::numeric_limits<std::int32_t>::max()};
    // Starts as NaN, so a string, bool or null fails every comparison below and is refused.
    double frame = NAN;
    if (value.is_number_unsigned()) {
        // Unsigned values are read as 64-bit, so 3000000000 keeps its value and is refused rather
        // than wrapping.
        frame = static_cast<double>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        frame = static_cast<double>(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        frame = value.get<double>();
    }
    // 1001 and 1001.0 pass. 1001.5 fails the trunc test, and 2147483648 is past kHighest; both
    // bounds are exact in a double.
    if (!(frame >= kLowest && frame <= kHighest && std::trunc(frame) == frame)) {
        refuse(std::string("\"") + key +
               "\" must be a whole frame number of the 32-bit range, not " + text(value));
    }
    return static_cast<std::int32_t>(frame);
}

}  // namespace

std::optional<Shot> ShotJson::read(const json& scene) {
    const auto it = scene.find("shot");
    if (it == scene.end()) {
        return std::nullopt;
    }
    const json& entry = *it;
    if (!entry.is_object()) {
        refuse(
            "\"shot\" must be an object such as {\"fps\": 24, \"start\": 1001, \"end\": 1072, "
            "\"preroll\": 24}, not " +
            text(entry));
    }
    Shot shot;
    shot.fps = readFps(required(entry, "fps"));
    shot.start = readFrame(required(entry, "start"), "start");
    shot.end = readFrame(required(entry, "end"), "end");
    // Without "preroll", the Shot keeps its default.
    if (const auto preroll = entry.find("preroll"); preroll != entry.end()) {
        shot.preroll = readFrame(*preroll, "preroll");
    }
    shot.requireValid();
    return shot;
}

void ShotJson::apply(Shot shot, Solver& solver, World& world) {
    // The per-1/60-s count is kept on the shot before the solver's count is replaced, so
    // savedSubsteps can give it back.
    shot.substepsPerSixtieth = solver.substeps;
    // Computed before any change, so a count that no int holds throws with the solver and world
    // untouched.
    const int perFrame = shot.substepsPerFrame(shot.substepsPerSixtieth);
    world.setShot(shot);
    solver.setSubsteps(perFrame);
    solver.setClock(shot.firstFrame(), shot.timeOf(shot.firstFrame()));
}

ordered_json ShotJson::write(const Shot& shot) {
    ordered_json entry;
    entry["fps"] = shot.fps;
    entry["start"] = shot.start;
    entry["end"] = shot.end;
    entry["preroll"] = shot.preroll;
    return entry;
}

int ShotJson::savedSubsteps(const Solver& solver, const World& world) {
    if (!world.shot) {
        return solver.substeps;
    }
    const Shot& shot = *world.shot;
    // The count is unchanged since apply(), so the stored per-1/60-s count goes back as it was.
    if (solver.substeps == shot.substepsPerFrame(shot.substepsPerSixtieth)) {
        return shot.substepsPerSixtieth;
    }
    return shot.substepsPerSixtiethFor(solver.substeps);
}

std::string ShotJson::summary(const Shot& shot) {
    std::ostringstream out;
    out << shot.fps << " fps, frames " << shot.start << "-" << shot.end;
    // A zero pre-roll adds nothing, so 24 fps from 1001 to 1072 reads "24 fps, frames 1001-1072".
    if (shot.preroll > 0) {
        out << ", pre-roll " << shot.preroll;
    }
    return out.str();
}

}  // namespace Kavri
