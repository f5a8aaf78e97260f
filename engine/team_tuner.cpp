/*
 * Sets the thread team frame by frame: begin gives the team, checkStalls may halve it mid-frame,
 * and end judges the finished frame. A frame that stalled mid-way is not measured. A probe is kept
 * or reverted by comparing its time with lastSeconds, the last frame at steadyTeam. A new limit
 * resets all probing state.
 */
#include "engine/team_tuner.h"

#include <algorithm>

namespace Kavri {

int TeamTuner::begin(int threadLimit) {
    threadLimit = std::max(1, threadLimit);
    if (threadLimit != limit) {
        limit = threadLimit;
        steadyTeam = current = limit;
        probing = false;
        // The first probe comes early: a busy machine shows at once.
        framesToProbe = 1;
        probeInterval = kProbeInterval;
        probeDirection = -1;
    }
    return current;
}

void TeamTuner::startProbe(int direction) {
    // For example, with steadyTeam 6 and limit 8, going down gives 3 and going up gives 8; at 1 or
    // at limit the team would not change, so no probe starts.
    const int team = direction < 0 ? steadyTeam / 2 : std::min(limit, steadyTeam * 2);
    if (team < 1 || team == steadyTeam) {
        return;
    }
    probeDirection = direction;
    current = team;
    probing = true;
}

int TeamTuner::checkStalls(double seconds, double stalledSeconds) {
    // Halving also sets steadyTeam, and framesToProbe waits a full interval; stalledInFrame makes
    // end skip this frame's timing.
    if (current > 1 && stalledSeconds > kMaxStallShareSoFar * seconds) {
        steadyTeam = current = std::max(1, current / 2);
        probing = false;
        probeInterval = framesToProbe = kProbeInterval;
        stalledInFrame = true;
    }
    return current;
}

void TeamTuner::end(double seconds, double stalledSeconds) {
    if (stalledInFrame) {
        // The frame ran partly at a larger team: no measure of the one it ends with.
        stalledInFrame = false;
        return;
    }
    if (probing) {
        probing = false;
        const double keep = probeDirection < 0 ? kKeepSmallerTeam : kKeepLargerTeam;
        if (seconds <= lastSeconds * keep) {
            steadyTeam = current;
            lastSeconds = seconds;
            probeInterval = kProbeInterval;
            startProbe(probeDirection);  // on while it pays
        } else {
            // On revert the probe's time is not stored, so lastSeconds still measures steadyTeam.
            current = steadyTeam;
            probeInterval = std::min(kMaxProbeInterval, 2 * probeInterval);
        }
        framesToProbe = probeInterval;
        return;
    }
    lastSeconds = seconds;
    // Only frames run at steadyTeam reach this point.
    if (steadyTeam > 1 && stalledSeconds > kMaxStallShare * seconds) {
        steadyTeam = current = std::max(1, steadyTeam / 2);
        probeInterval = framesToProbe = kProbeInterval;
        return;
    }
    if (--framesToProbe <= 0) {
        framesToProbe = probeInterval;
        // Alternate, or go the only way there is.
        int direction = -probeDirection;
        if (steadyTeam == 1) {
            direction = 1;
        } else if (steadyTeam == limit) {
            direction = -1;
        }
        startProbe(direction);
    }
}

}  // namespace Kavri
