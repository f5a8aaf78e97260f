// How the team of each frame follows the speed and the stalls of the frames before.
#include <gtest/gtest.h>

#include <vector>

#include "engine/team_tuner.h"

namespace Kavri {
namespace {

// One frame as the tuner sees it: seconds and stalled are passed to end(), and nextTeam is what
// begin(8) must return right after that end().
struct Frame {
    double seconds;
    double stalled;
    int nextTeam;  // what begin() gives for the frame after
};

struct TunerCase {
    const char* name;
    std::vector<Frame> frames;
};

// Fills a stretch of identical frames, such as the calm frames between two probes.
std::vector<Frame> repeated(int count, Frame frame) {
    return std::vector<Frame>(count, frame);
}

std::vector<Frame> joined(std::initializer_list<std::vector<Frame>> parts) {
    std::vector<Frame> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(TeamTuner, ProbesHalfAndTwiceTheTeamAndKeepsWhatIsFaster) {
    constexpr int kProbeInterval = TeamTuner::kProbeInterval;
    // In the busy case, the frame that first settles on team 1 plus these kCalm frames make
    // kProbeInterval frames at that team, and only then does begin() probe twice the team.
    constexpr int kCalm = kProbeInterval - 1;
    const std::vector<TunerCase> cases = {
        {"busy: halving goes on while it pays, a slower larger team is undone",
         joined({{{1.0, 0, 4}, {0.5, 0, 2}, {0.3, 0, 1}, {0.2, 0, 1}},
                 repeated(kCalm, {0.2, 0, 1}),
                 {{0.2, 0, 2}, {0.25, 0, 1}}})},
        {"idle: a slower smaller team is undone and tried again later; each probe not kept "
         "doubles the wait for the next, up to a bound, and a kept one resets it",
         joined({{{1.0, 0, 4}, {1.5, 0, 8}},
                 repeated(2 * kProbeInterval - 1, {1.0, 0, 8}),
                 {{1.0, 0, 4}, {1.5, 0, 8}},
                 repeated(4 * kProbeInterval - 1, {1.0, 0, 8}),
                 {{1.0, 0, 4}, {1.5, 0, 8}},
                 repeated(TeamTuner::kMaxProbeInterval - 1, {1.0, 0, 8}),
                 {{1.0, 0, 4}, {1.5, 0, 8}},
                 repeated(TeamTuner::kMaxProbeInterval - 1, {1.0, 0, 8}),
                 {{1.0, 0, 4}, {0.7, 0, 2}, {0.7, 0, 4}},
                 repeated(2 * kProbeInterval - 1, {0.7, 0, 4}),
                 {{0.7, 0, 8}}})},
        {"stalls halve at once",
         joined({{{1.0, 0, 4}, {0.95, 0, 8}, {1.0, 0.5, 4}, {1.0, 0.3, 2}, {1.0, 0.9, 1}}})},
        {"a smaller team must be clearly faster", joined({{{1.0, 0, 4}, {0.85, 0, 8}}})},
        {"a larger team is kept unless it is slower",
         joined({{{1.0, 0.5, 4}}, repeated(kCalm, {1.0, 0, 4}), {{1.0, 0, 8}, {1.0, 0, 8}}})},
    };
    // Each case starts from a fresh tuner at a limit of 8, so no state carries from one case into
    // the next.
    for (const TunerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TeamTuner tuner;
        ASSERT_EQ(tuner.begin(8), 8);
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            tuner.end(c.frames[f].seconds, c.frames[f].stalled);
            ASSERT_EQ(tuner.begin(8), c.frames[f].nextTeam) << "after frame " << f;
        }
    }
}

TEST(TeamTuner, AStalledSubstepHalvesTheTeamForTheRestOfTheFrame) {
    TeamTuner tuner;
    ASSERT_EQ(tuner.begin(8), 8);
    // A substep stalled for 0.05 of its 1.0 seconds leaves the team alone; the two stalled for 0.5
    // halve it, first from 8 to 4, then from 4 to 2.
    EXPECT_EQ(tuner.checkStalls(1.0, 0.05), 8);
    EXPECT_EQ(tuner.checkStalls(1.0, 0.5), 4);
    EXPECT_EQ(tuner.checkStalls(1.0, 0.5), 2);
    // end() gets the frame's totals: 3.0 seconds, and 0.05 + 0.5 + 0.5 = 1.05 stalled. The halved
    // team of 2 carries into the next frame.
    tuner.end(3.0, 1.05);
    EXPECT_EQ(tuner.begin(8), 2);
}

TEST(TeamTuner, ANewThreadLimitStartsOverAtTheLimit) {
    TeamTuner tuner;
    tuner.begin(8);
    tuner.end(1.0, 0.9);
    // With limit 8, a stall gives 4. Each new limit (3, then 1) restarts at that limit rather than
    // at the halved team, and a stall at 1 still leaves 1.
    EXPECT_EQ(tuner.begin(8), 4);
    EXPECT_EQ(tuner.begin(3), 3);
    EXPECT_EQ(tuner.begin(1), 1);
    tuner.end(1.0, 0.9);
    EXPECT_EQ(tuner.begin(1), 1);
}

}  // namespace
}  // namespace Kavri
