#include "engine/team_tuner.h"

#include <algorithm>

namespace Kavri {

int TeamTuner::begin(int threadLimit) {
    if (threadLimit != limit) {
        limit = std::max(1, threadLimit);
        current = limit;
        calmFrames = 0;
        probing = false;
    }
    return current;
}

void TeamTuner::end(double seconds, double stalledSeconds) {
    if (probing) {
        probing = false;
        calmFrames = 0;
        if (!(seconds < steadySeconds * kProbeGain)) {
            current = steadyTeam;
        }
        return;
    }
    if (current > 1 && stalledSeconds > kMaxStallShare * seconds) {
        current = std::max(1, current / 2);
        calmFrames = 0;
        return;
    }
    if (current < limit && ++calmFrames >= kProbeInterval) {
        steadyTeam = current;
        steadySeconds = seconds;
        current = std::min(limit, current * 2);
        probing = true;
    }
}

}  // namespace Kavri
