#pragma once

#include <cstdint>
#include <vector>

namespace Kavri::Alembic {

// The library's tolerance for a time that should equal a sample's time.
constexpr double kSampleTimeTolerance = 1e-5;

// When the samples of a property lie, read from one of the archive's time sampling records:
// uniform (one stored time and a step), cyclic (several stored times repeating every cycle) or
// acyclic (every time stored). Named apart from the writer's TimeSampling record.
class SampleTimes {
public:
    // Refuses (std::invalid_argument) stored times that are empty, not finite or not strictly
    // increasing, and a cycle that is not a positive finite time.
    SampleTimes(double timePerCycle, std::vector<double> storedTimes);

    bool acyclic() const { return isAcyclic; }
    std::size_t storedCount() const { return stored.size(); }
    // The time of sample `index`; `index` below the property's sample count.
    double time(std::uint32_t index) const;
    // The sample a property of `sampleCount` samples shows at `t`, as Alembic's library picks
    // it: the nearer of the floor and ceiling samples, the floor on a tie, with the library's
    // tolerance for times that round to a sample's.
    std::uint32_t nearIndex(double t, std::uint32_t sampleCount) const;

private:
    std::uint32_t floorIndex(double t, std::uint32_t sampleCount) const;

    double timePerCycle;
    std::vector<double> stored;
    bool isAcyclic;
};

}  // namespace Kavri::Alembic
