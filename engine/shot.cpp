#include "engine/shot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Kavri {

namespace {

// How close a quotient must come to a whole number to be taken as one (15 x 60 / 30 is 30,
// not 31, whatever the rounding of the division).
constexpr double kWholeTolerance = 1e-9;
// How close the summed clock must land to a frame's time to be put on it, in frames.
constexpr double kFrameTolerance = 1e-6;

// The shortest text that reads back to the same number.
std::string numberText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::string(text, end);
}

[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument("Shot: " + why);
}

// ceil(perSixtieth x 60 / fps), a quotient that is whole but for rounding taken as whole.
double substepsAt(int perSixtieth, double fps) {
    const double quotient = perSixtieth * 60.0 / fps;
    const double whole = std::round(quotient);
    return std::fabs(quotient - whole) <= kWholeTolerance * whole ? whole : std::ceil(quotient);
}

}  // namespace

void Shot::requireValid() const {
    if (!(std::isfinite(fps) && fps > 0.0)) {
        refuse("\"fps\" must be a finite number above zero, not " + numberText(fps));
    }
    if (end < start) {
        refuse("\"end\" (" + std::to_string(end) + ") is before \"start\" (" +
               std::to_string(start) + ")");
    }
    if (preroll < 0) {
        refuse("\"preroll\" must be 0 or more, not " + std::to_string(preroll));
    }
    const std::int64_t first = std::int64_t{start} - preroll;
    if (first < std::numeric_limits<std::int32_t>::min()) {
        refuse("the pre-roll's first frame " + std::to_string(first) +
               " is outside the 32-bit frame counter");
    }
    if (!std::isfinite(timeOf(static_cast<std::int32_t>(first))) || !std::isfinite(timeOf(end))) {
        refuse("\"fps\" " + numberText(fps) + " puts the frames at times no number holds");
    }
}

double Shot::poseTime(double time) const {
    return std::max(time, timeOf(start));
}

double Shot::clockAfter(double time, double dt, std::int32_t frame) const {
    const double sum = time + dt;
    const double onFrame = timeOf(frame);
    return std::fabs(sum - onFrame) <= kFrameTolerance / fps ? onFrame : sum;
}

int Shot::substepsPerFrame(int perSixtieth) const {
    if (perSixtieth <= 0) {
        return perSixtieth;
    }
    const double count = substepsAt(perSixtieth, fps);
    if (!(count <= std::numeric_limits<int>::max())) {
        refuse("\"fps\" " + numberText(fps) + " needs more substeps a frame than an int holds (" +
               std::to_string(perSixtieth) + " per 1/60 s)");
    }
    return static_cast<int>(count);
}

int Shot::substepsPerSixtiethFor(int perFrame) const {
    if (perFrame <= 0) {
        return perFrame;
    }
    // The count per frame grows with the count per 1/60 s: the smallest one that gives enough
    // by bisection (the largest int always gives enough or is the best there is).
    int low = 1;
    int high = std::numeric_limits<int>::max();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (substepsAt(middle, fps) >= perFrame) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

}  // namespace Kavri
