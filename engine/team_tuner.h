#pragma once

namespace Kavri {

// Chooses the team of each frame from how the frames before went, since only the speed
// depends on it, never the results. A frame in which the calling thread stalled, waiting
// for other threads, for more than kMaxStallShare of its time halves the team: its threads
// are not getting cores. Every kProbeInterval frames one frame tries half or twice the
// team (in turn, within [1, limit]); a smaller team clearly faster than the frame before it,
// or a larger one no slower, is kept, and then the next frame probes on in that direction.
// A probe may cost twice a frame, so each probe in a row that is not kept doubles the
// frames until the next one, up to kMaxProbeInterval.
class TeamTuner {
public:
    // This code's own choices; they set only the speed.
    static constexpr double kMaxStallShare = 0.1;
    // Within a frame, a share of the frame so far that halves the team at once.
    static constexpr double kMaxStallShareSoFar = 0.25;
    static constexpr int kProbeInterval = 4;
    static constexpr int kMaxProbeInterval = 32;
    // A probe is kept when it takes at most this share of the frame before it. Frame times
    // scatter by tens of percent, so a smaller team must be clearly faster to be kept, while a
    // larger one is kept unless it is slower: a team that lost its cores shows in its stalls.
    static constexpr double kKeepSmallerTeam = 0.8;
    static constexpr double kKeepLargerTeam = 1.0;

    // The team for the next frame under a thread limit of `limit`.
    int begin(int limit);
    // What the frame so far cost: halves the team at once when the caller stalled too long
    // in it. Gives the team for the rest of the frame.
    int checkStalls(double seconds, double stalledSeconds);
    // What the frame begun last cost: wall seconds, and seconds the caller stalled.
    void end(double seconds, double stalledSeconds);

private:
    void startProbe(int direction);

    int limit = 0;
    int steadyTeam = 1;  // the team outside probes
    int current = 1;     // the team of the frame begun last
    int framesToProbe = 0;
    int probeInterval = kProbeInterval;  // frames between probes now
    int probeDirection = -1;             // -1 halves, +1 doubles
    bool probing = false;
    bool stalledInFrame = false;
    double lastSeconds = 0.0;  // the last frame at steadyTeam
};

}  // namespace Kavri
