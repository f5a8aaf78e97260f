#include "io/missed_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/mesh_collider.h"
#include "io/alembic_vertex_source.h"
#include "io/logger.h"

namespace Kavri::MissedAnimation {

namespace {

// A collider that starts moving sooner than this after the clock is taken as moving at once.
constexpr double kLateStart = 0.5 / 60.0;
// How close the times of an animation must sit to a whole rate's frames for the warning to
// suggest that rate, in frames.
constexpr double kOnFrames = 1e-6;

// The span of a collider's animation, and the frame rate of an archive sampled at a whole
// rate's frames (0 for keys alone, or samples at other times).
struct Animation {
    double from = 0.0;
    double to = 0.0;
    double fps = 0.0;
};

double wholeRate(const std::vector<double>& samples) {
    if (samples.size() < 2) {
        return 0.0;
    }
    const double step = samples[1] - samples[0];
    const double fps = std::round(1.0 / step);
    const bool onFrames = fps >= 1.0 && std::fabs(fps * step - 1.0) <= kOnFrames &&
                          std::fabs(samples[0] * fps - std::round(samples[0] * fps)) <= kOnFrames;
    return onFrames ? fps : 0.0;
}

std::optional<Animation> animationOf(const Collider& collider) {
    std::vector<double> times;
    Animation animation;
    if (const auto& keys = collider.getKeys()) {
        times.push_back(keys->getKeys().front().time);
        times.push_back(keys->getKeys().back().time);
    }
    if (const auto* mesh = dynamic_cast<const MeshCollider*>(&collider)) {
        if (const auto* archive =
                dynamic_cast<const AlembicVertexSource*>(mesh->getVertexSource().get())) {
            const std::vector<double>& samples = archive->mesh().times();
            times.push_back(samples.front());
            times.push_back(samples.back());
            animation.fps = wholeRate(samples);
        }
    }
    if (times.empty()) {
        return std::nullopt;
    }
    animation.from = *std::min_element(times.begin(), times.end());
    animation.to = *std::max_element(times.begin(), times.end());
    return animation;
}

std::string seconds(double t) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f s", t);
    return text;
}

// The shot whose frames hold the animation, at `fps` (placeholders when it is 0).
std::string suggestedShot(const Animation& animation, double fps) {
    if (!(fps > 0.0)) {
        return "\"shot\": {\"fps\": ..., \"start\": ..., \"end\": ...}";
    }
    char text[160];
    std::snprintf(text, sizeof(text), "\"shot\": {\"fps\": %g, \"start\": %.0f, \"end\": %.0f}",
                  fps, std::floor(animation.from * fps + kOnFrames),
                  std::ceil(animation.to * fps - kOnFrames));
    return text;
}

std::string named(const Collider& collider, std::size_t index) {
    return collider.getName().empty() ? "collider " + std::to_string(index)
                                      : "collider \"" + collider.getName() + "\"";
}

}  // namespace

void warn(const World& world, std::size_t first, double solverTime) {
    for (std::size_t i = first; i < world.colliders.size(); ++i) {
        const auto animation = animationOf(*world.colliders[i]);
        // One pose is no animation: nothing to miss.
        if (!animation || animation->from == animation->to) {
            continue;
        }
        const double from = animation->from;
        const double to = animation->to;
        std::string message = named(*world.colliders[i], i) + " animates from " + seconds(from) +
                              " to " + seconds(to) + " but the solver's time is " +
                              seconds(solverTime);
        if (const auto& shot = world.shot) {
            const double start = shot->timeOf(shot->start);
            const double end = shot->timeOf(shot->end);
            if (to >= start && from <= end) {
                continue;
            }
            message += " and the shot runs from " + seconds(start) + " to " + seconds(end) +
                       ": it holds its " + (to < start ? "last" : "first") +
                       " pose throughout; set the shot to the animation's frames, as " +
                       suggestedShot(*animation, animation->fps > 0.0 ? animation->fps : shot->fps);
        } else {
            if (from <= solverTime + kLateStart && to >= solverTime) {
                continue;
            }
            message += to < solverTime ? ": it holds its last pose"
                                       : ": it stands still until " + seconds(from);
            message += "; add " + suggestedShot(*animation, animation->fps) +
                       " to run on the animation's frames";
        }
        Logger::warn(message);
    }
}

}  // namespace Kavri::MissedAnimation
