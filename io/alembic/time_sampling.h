#pragma once

#include <cstdint>
#include <vector>

#include "io/alembic/byte_buffer.h"

namespace Kavri::Alembic {

// Uniform sampling when it has one stored time: sample k lies at start + k * timePerCycle.
struct TimeSampling {
    double timePerCycle = 1.0;
    std::vector<double> storedTimes{0.0};

    bool operator==(const TimeSampling&) const = default;
    // Time per cycle, count of stored times, stored times: the form property hashes use.
    void appendTo(Bytes& out) const;
};

// The archive's samplings; index 0 is the default one every archive has.
class TimeSamplingTable {
public:
    TimeSamplingTable();

    // Index of an equal sampling if there is one, else of the newly added one.
    std::uint32_t add(const TimeSampling& sampling);
    const TimeSampling& at(std::uint32_t index) const { return entries.at(index).sampling; }
    // Readers size their sample lists by the largest count among the properties using a sampling.
    void noteSampleCount(std::uint32_t index, std::uint32_t count);
    Bytes serialise() const;

private:
    struct Entry {
        TimeSampling sampling;
        std::uint32_t maxSamples = 0;
    };
    std::vector<Entry> entries;
};

}  // namespace Kavri::Alembic
