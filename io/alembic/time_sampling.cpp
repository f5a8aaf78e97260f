#include "io/alembic/time_sampling.h"

#include <algorithm>

namespace Kavri::Alembic {

void TimeSampling::appendTo(Bytes& out) const {
    appendPod(out, timePerCycle);
    appendPod(out, static_cast<std::uint32_t>(storedTimes.size()));
    for (const double t : storedTimes)
        appendPod(out, t);
}

TimeSamplingTable::TimeSamplingTable() : entries_{Entry{}} {}

std::uint32_t TimeSamplingTable::add(const TimeSampling& sampling) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].sampling == sampling)
            return static_cast<std::uint32_t>(i);
    entries_.push_back(Entry{sampling});
    return static_cast<std::uint32_t>(entries_.size() - 1);
}

void TimeSamplingTable::noteSampleCount(std::uint32_t index, std::uint32_t count) {
    Entry& entry = entries_.at(index);
    entry.maxSamples = std::max(entry.maxSamples, count);
}

Bytes TimeSamplingTable::serialise() const {
    Bytes out;
    for (const Entry& entry : entries_) {
        appendPod(out, entry.maxSamples);
        entry.sampling.appendTo(out);
    }
    return out;
}

}  // namespace Kavri::Alembic
