#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/force.h"
#include "engine/particle.h"
#include "engine/vector_types.h"

namespace Kavri::Testing {

// Calls back at the start of every substep, after the colliders were put in place for it.
class SubstepProbe : public Force {
public:
    explicit SubstepProbe(std::function<void()> onSubstep) : onSubstep(std::move(onSubstep)) {}
    void apply(std::vector<Particle>&, double) override { onSubstep(); }

private:
    std::function<void()> onSubstep;
};

inline Quaterniond turnAbout(const Vector3d& axis, double angle) {
    return Quaterniond(Eigen::AngleAxisd(angle, axis));
}

// Two runs of one scene ended with the same particles, to the bit.
inline void expectSameBits(const std::vector<Particle>& a, const std::vector<Particle>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].position, b[i].position) << i;
        ASSERT_EQ(a[i].oldPosition, b[i].oldPosition) << i;
    }
}

}  // namespace Kavri::Testing
