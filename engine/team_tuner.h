#pragma once

namespace Kavri {

// Chooses the team of each frame from how the last frames went. A frame in which the
// calling thread stalled, waiting for other threads, for more than kMaxStallShare of its
// time halves the team: its threads are not getting cores. Every kProbeInterval calm
// frames below the limit, a frame tries twice the team, kept only if clearly faster.
// Results never depend on the team, only the speed does.
class TeamTuner {
public:
    static constexpr double kMaxStallShare = 0.25;
    static constexpr int kProbeInterval = 8;
    static constexpr double kProbeGain = 0.9;  // the larger team must take at most this share

    // The team for the next frame under a thread limit of `limit`.
    int begin(int limit);
    // What the frame begun last cost: wall seconds, and seconds the caller stalled.
    void end(double seconds, double stalledSeconds);
    int team() const { return current; }

private:
    int limit = 0;
    int current = 1;
    int calmFrames = 0;
    bool probing = false;
    int steadyTeam = 1;
    double steadySeconds = 0.0;
};

}  // namespace Kavri
