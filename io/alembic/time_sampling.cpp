/*
 * Serialises samplings and keeps the archive's list of them. The table holds equal samplings once,
 * with the default one at index 0. Each entry remembers the largest sample count noted for it, and
 * that count is written just before its sampling.
 */
#include "io/alembic/time_sampling.h"

#include <algorithm>

namespace Kavri::Alembic {

void TimeSampling::appendTo(Bytes& out) const {
    appendPod(out, timePerCycle);
    appendPod(out, static_cast<std::uint32_t>(storedTimes.size()));
    for (const double t : storedTimes) {
        appendPod(out, t);
    }
}

// Entry 0 is the default uniform sampling with no samples noted.
TimeSamplingTable::TimeSamplingTable() : entries{Entry{}} {}

std::uint32_t TimeSamplingTable::add(const TimeSampling& sampling) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Adding a sampling equal to the default returns 0.
        if (entries[i].sampling == sampling) {
            return static_cast<std::uint32_t>(i);
        }
    }
    entries.push_back(Entry{sampling});
    return static_cast<std::uint32_t>(entries.size() - 1);
}

void TimeSamplingTable::noteSampleCount(std::uint32_t index, std::uint32_t count) {
    Entry& entry = entries.at(index);
    // The count only grows, whatever order the properties report in.
    entry.maxSamples = std::max(entry.maxSamples, count);
}

Bytes TimeSamplingTable::serialise() const {
    Bytes out;
    for (const Entry& entry : entries) {
        appendPod(out, entry.maxSamples);
        entry.sampling.appendTo(out);
    }
    return out;
}

}  // namespace Kavri::Alembic
