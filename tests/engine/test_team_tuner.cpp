// How the team of each frame follows the stalls of the frames before.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/team_tuner.h"

namespace Kavri {
namespace {

struct Frame {
    double seconds;
    double stalled;
    int teamAfter;  // the team begin() gives for the next frame
};

struct TunerCase {
    const char* name;
    std::vector<Frame> frames;
};

TEST(TeamTuner, ShrinksOnStallsAndProbesLargerTeams) {
    const Frame calm{1.0, 0.0, 0};
    auto calmFrames = [&](int count, int team) {
        std::vector<Frame> frames(count, calm);
        for (Frame& f : frames) {
            f.teamAfter = team;
        }
        return frames;
    };
    std::vector<TunerCase> cases = {
        {"stalls halve the team down to one", {{1.0, 0.5, 4}, {1.0, 0.3, 2}, {1.0, 0.9, 1}}},
        {"a stall at the bound keeps it", {{1.0, 0.25, 8}}},
    };
    // After kProbeInterval calm frames at 1, a frame at 2: kept only if clearly faster.
    for (const auto& [name, probeSeconds, kept] : {std::tuple{"a faster probe is kept", 0.5, 2},
                                                   std::tuple{"a slow probe is undone", 0.95, 1}}) {
        TunerCase c{name, {{1.0, 0.6, 4}, {1.0, 0.6, 2}, {1.0, 0.6, 1}}};
        std::vector<Frame> calm1 = calmFrames(TeamTuner::kProbeInterval, 1);
        calm1.back().teamAfter = 2;
        c.frames.insert(c.frames.end(), calm1.begin(), calm1.end());
        c.frames.push_back({probeSeconds, 0.0, kept});
        cases.push_back(c);
    }
    for (const TunerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TeamTuner tuner;
        ASSERT_EQ(tuner.begin(8), 8);
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            tuner.end(c.frames[f].seconds, c.frames[f].stalled);
            EXPECT_EQ(tuner.begin(8), c.frames[f].teamAfter) << "after frame " << f;
        }
    }
}

TEST(TeamTuner, ANewThreadLimitStartsOverAtTheLimit) {
    TeamTuner tuner;
    tuner.begin(8);
    tuner.end(1.0, 0.9);
    EXPECT_EQ(tuner.begin(8), 4);
    EXPECT_EQ(tuner.begin(3), 3);
    EXPECT_EQ(tuner.begin(1), 1);
    tuner.end(1.0, 0.9);
    EXPECT_EQ(tuner.begin(1), 1);
}

}  // namespace
}  // namespace Kavri
