/*
 * Maps between sample indices and times. An acyclic sampling lists every time; a cyclic one
 * repeats its stored times every `timePerCycle`. The constructor validates the times. floorIndex
 * finds the last sample at or before t, allowing kSampleTimeTolerance, and nearIndex chooses
 * whichever neighbour of that floor is closer.
 */
#include "io/alembic/sample_times.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Kavri::Alembic {

namespace {

// The time per cycle by which an archive marks an acyclic sampling.
constexpr double kAcyclicTimePerCycle = std::numeric_limits<double>::max() / 32.0;

bool near(double a, double b) {
    return std::fabs(a - b) <= kSampleTimeTolerance;
}

}  // namespace

SampleTimes::SampleTimes(double timePerCycle, std::vector<double> storedTimes)
    : timePerCycle(timePerCycle),
      stored(std::move(storedTimes)),
      isAcyclic(timePerCycle == kAcyclicTimePerCycle) {
    if (stored.empty()) {
        throw std::invalid_argument("a time sampling stores no time");
    }
    if (!isAcyclic && !(std::isfinite(timePerCycle) && timePerCycle > 0.0)) {
        throw std::invalid_argument("a time sampling's cycle is not a positive finite time");
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Times must rise strictly; a NaN fails both tests.
        if (!std::isfinite(stored[i]) || (i > 0 && !(stored[i] > stored[i - 1]))) {
            throw std::invalid_argument("a time sampling's times are not finite and increasing");
        }
    }
}

double SampleTimes::time(std::uint32_t index) const {
    if (isAcyclic) {
        // at() throws std::out_of_range for an index past the stored times.
        return stored.at(index);
    }
    // Example: stored {0, 0.5} with a cycle of 1 puts index 5 in cycle 2 at 0.5 + 2 = 2.5.
    const std::size_t cycle = index / stored.size();
    return stored[index % stored.size()] + timePerCycle * static_cast<double>(cycle);
}

// Expects a sampleCount of at least one; nearIndex checks this before calling.
std::uint32_t SampleTimes::floorIndex(double t, std::uint32_t sampleCount) const {
    const double minTime = time(0);
    if (t <= minTime) {
        return 0;
    }
    const std::uint32_t last = sampleCount - 1;
    if (t >= time(last)) {
        return last;
    }
    if (isAcyclic) {
        // Bisection over the stored times, then the upper end if t is within tolerance of it.
        std::size_t low = 0;
        std::size_t high = stored.size() - 1;
        std::size_t middle = high / 2;
        // Keeps stored[low] < t < stored[high], stopping when the two are adjacent.
        while (low < middle && middle < high) {
            if (t == stored[middle]) {
                return static_cast<std::uint32_t>(middle);
            }
            if (t < stored[middle]) {
                high = middle;
            } else {
                low = middle;
            }
            middle = (low + high) / 2;
        }
        // A t just below a stored time, within tolerance, counts as that sample.
        return static_cast<std::uint32_t>(near(t, stored[high]) ? high : low);
    }
    if (stored.size() == 1) {
        // t lies strictly inside the span here, so the quotient is below sampleCount.
        auto index = static_cast<std::uint32_t>((t - minTime) / timePerCycle);
        if (index > last) {
            index = last;
        }
        // These steps undo rounding in the quotient either way, honouring the tolerance.
        if (time(index) > t && index > 0 && !near(t, time(index))) {
            --index;
        } else if (index < last && near(t, time(index + 1))) {
            ++index;
        }
        return index;
    }
    // Cyclic: the whole cycles elapsed, then the stored time within the cycle.
    const std::size_t perCycle = stored.size();
    double whole = 0.0;
    const double fraction = std::modf((t - minTime) / timePerCycle, &whole);
    // A fraction within tolerance of 1 means t sits on the next cycle's start.
    if (near(fraction, 1.0)) {
        whole += 1.0;
    }
    const double cycleStart = whole * timePerCycle;
    const double rest = t - cycleStart;
    std::size_t within = 0;
    // Finds the first stored time not below t's offset within the cycle.
    while (within < perCycle && stored[within] < rest) {
        ++within;
    }
    if (within == perCycle) {
        --within;
    }
    // Steps back unless t matches that time within tolerance.
    if (!near(t, cycleStart + stored[within]) && within > 0 && t < cycleStart + stored[within]) {
        --within;
    }
    const double index = whole * static_cast<double>(perCycle) + static_cast<double>(within);
    // The index is formed in double, so a large cycle count cannot wrap before it is clamped to
    // the last sample.
    return index >= static_cast<double>(last) ? last : static_cast<std::uint32_t>(index);
}

std::uint32_t SampleTimes::nearIndex(double t, std::uint32_t sampleCount) const {
    if (sampleCount < 1) {
        return 0;
    }
    const std::uint32_t floor = floorIndex(t, sampleCount);
    if (floor == sampleCount - 1) {
        return floor;
    }
    const double floorTime = time(floor);
    const double ceilTime = time(floor + 1);
    // On an exact tie the earlier sample is chosen.
    return std::fabs(t - floorTime) <= std::fabs(ceilTime - t) ? floor : floor + 1;
}

}  // namespace Kavri::Alembic
