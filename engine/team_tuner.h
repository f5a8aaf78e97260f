#pragma once

namespace Kavri {

// Chooses the team of each frame from how the frames before went, since only the speed
// depends on it, never the results. A frame in which the calling thread stalled, waiting
// for other threads, for more than kMaxStallShare of its time halves the team: its threads
// are not getting cores. Every kProbeInterval frames one frame tries half or twice the
// team (in turn, within [1, limit]); a probe clearly faster than the frame before it is
// kept, and then the next frame probes on in the same direction.
class TeamTuner {
public:
    // This code's own choices; they set only the speed.
    static constexpr double kMaxStallShare = 0.1;
    static constexpr int kProbeInterval = 4;
    static constexpr double kProbeGain = 0.9;  // a kept probe takes at most this share

    // The team for the next frame under a thread limit of `limit`.
    int begin(int limit);
    // What a part of the frame (a substep) cost: halves the team at once when the caller
    // stalled too long in it. Gives the team for the rest of the frame.
    int checkStalls(double seconds, double stalledSeconds);
    // What the frame begun last cost: wall seconds, and seconds the caller stalled.
    void end(double seconds, double stalledSeconds);

private:
    void startProbe(int direction);

    int limit = 0;
    int steadyTeam = 1;  // the team outside probes
    int current = 1;     // the team of the frame begun last
    int framesToProbe = 0;
    int probeDirection = -1;  // -1 halves, +1 doubles
    bool probing = false;
    bool stalledInFrame = false;
    double lastSeconds = 0.0;  // the last frame at steadyTeam
};

}  // namespace Kavri
