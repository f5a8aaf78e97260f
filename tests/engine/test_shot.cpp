/*
 * Tests a shot's frame timing: a substep count given per sixtieth of a second turned into a count
 * per frame and back, the exact messages that refuse a bad fps, range or pre-roll, and a world
 * holding its shot. With a shot set, the solver's clock lands every whole-frame update exactly on
 * that frame's time. A keyed collider waits at its pose for the shot's start. `shotAt` builds the
 * shots, and `ShotRun` gives a solver one free particle with its clock on the pre-roll's first
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/collider_keys.h"
#include "engine/particle.h"
#include "engine/shot.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"

namespace Kavri {
namespace {

Shot shotAt(double fps, std::int32_t start = 1001, std::int32_t end = 1072,
            std::int32_t preroll = 24) {
    Shot shot;
    shot.fps = fps;
    shot.start = start;
    shot.end = end;
    shot.preroll = preroll;
    return shot;
}

TEST(Shot, SubstepsPerFrameKeepTheSubstepOfTheCountPerSixtieth) {
    struct Case {
        int perSixtieth;
        double fps;
        int perFrame;
    };
    // The per-frame count is rounded up. For example, 15 per sixtieth at 24 fps is 15*60/24 =
    // 37.5, which gives 38, and at 120 fps 7.5 gives 8. Zero and negative counts come back
    // unchanged.
    for (const Case& c : {Case{15, 24.0, 38}, Case{15, 60.0, 15}, Case{15, 30.0, 30},
                          Case{15, 24000.0 / 1001.0, 38}, Case{15, 120.0, 8}, Case{1, 60.0, 1},
                          Case{0, 24.0, 0}, Case{-3, 24.0, -3}}) {
        EXPECT_EQ(shotAt(c.fps).substepsPerFrame(c.perSixtieth), c.perFrame)
            << c.perSixtieth << " at " << c.fps;
    }
}

TEST(Shot, AWholeQuotientIsNotRoundedUp) {
    for (int fps = 1; fps <= 240; ++fps) {
        for (int perSixtieth = 1; perSixtieth <= 60; ++perSixtieth) {
            // Only exact quotients are checked, for example 2 at 40 fps must give 3. A value
            // computed a hair above the quotient and then rounded up would fail.
            if (perSixtieth * 60 % fps == 0) {
                ASSERT_EQ(shotAt(fps).substepsPerFrame(perSixtieth), perSixtieth * 60 / fps)
                    << perSixtieth << " at " << fps;
            }
        }
    }
}

TEST(Shot, TheCountSavedIsTheSmallestThatGivesEnough) {
    for (double fps : {24000.0 / 1001.0, 24.0, 25.0, 30.0, 48.0, 60.0, 120.0, 1000.0}) {
        const Shot shot = shotAt(fps);
        for (int perFrame = 1; perFrame <= 100; ++perFrame) {
            // `substepsPerSixtiethFor` is checked as the inverse: the count it returns must reach
            // `perFrame`, and one less must fall short.
            const int perSixtieth = shot.substepsPerSixtiethFor(perFrame);
            ASSERT_GE(shot.substepsPerFrame(perSixtieth), perFrame) << perFrame << " at " << fps;
            ASSERT_TRUE(perSixtieth == 1 || shot.substepsPerFrame(perSixtieth - 1) < perFrame)
                << perFrame << " at " << fps;
        }
    }
    // 15 per sixtieth gives 38 per frame at 24 fps, so 38 maps back to 15. 39 needs 16, which
    // gives 16*2.5 = 40.
    EXPECT_EQ(shotAt(24.0).substepsPerSixtiethFor(38), 15);
    EXPECT_EQ(shotAt(24.0).substepsPerSixtiethFor(39), 16);
    EXPECT_EQ(shotAt(24.0).substepsPerSixtiethFor(0), 0);
}

TEST(Shot, CountsNoIntHoldsAreRefused) {
    // At 0.001 fps the largest int per sixtieth scaled to a frame is far beyond int range, so it
    // is refused instead of wrapped.
    EXPECT_THROW(shotAt(1e-3).substepsPerFrame(std::numeric_limits<int>::max()),
                 std::invalid_argument);
}

TEST(Shot, InvalidShotsAreRefusedNamingTheField) {
    struct Case {
        Shot shot;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto lowest = std::numeric_limits<std::int32_t>::min();
    for (const Case& c : {
             Case{shotAt(0.0), "Shot: \"fps\" must be a finite number above zero, not 0"},
             Case{shotAt(-24.0), "Shot: \"fps\" must be a finite number above zero, not -24"},
             Case{shotAt(nan), "Shot: \"fps\" must be a finite number above zero, not nan"},
             Case{shotAt(24.0, 1001, 1000), "Shot: \"end\" (1000) is before \"start\" (1001)"},
             Case{shotAt(24.0, 1001, 1072, -1), "Shot: \"preroll\" must be 0 or more, not -1"},
             Case{shotAt(24.0, lowest, 0, 1),
                  "Shot: the pre-roll's first frame -2147483649 is outside the 32-bit frame "
                  "counter"},
             Case{shotAt(1e-310), "Shot: \"fps\" 1e-310 puts the frames at times no number holds"},
         }) {
        try {
            c.shot.requireValid();
            ADD_FAILURE() << "accepted, expected: " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A start equal to the end with no pre-roll is still valid.
    EXPECT_NO_THROW(shotAt(24.0, 1001, 1001, 0).requireValid());  // a shot of one frame
}

TEST(Shot, AWorldKeepsItsShotThroughClearAndRefusesABadOne) {
    World world;
    world.setShot(shotAt(24.0));
    // The refused shot leaves the earlier 24 fps shot in place, and clear keeps it too. Only
    // setting nullopt removes it.
    EXPECT_THROW(world.setShot(shotAt(-1.0)), std::invalid_argument);
    world.clear();
    ASSERT_TRUE(world.getShot().has_value());
    EXPECT_EQ(world.getShot()->fps, 24.0);
    world.setShot(std::nullopt);
    EXPECT_FALSE(world.getShot().has_value());
}

// One free particle far from everything, so that updates run.
struct ShotRun {
    explicit ShotRun(const std::optional<Shot>& shot) {
        solver.addParticle(Particle(Vector3d(50, 50, 50)));
        world.setShot(shot);
        if (shot) {
            // The clock starts at the pre-roll's first frame and that frame's time, not at the
            // shot's start.
            solver.setClock(shot->firstFrame(), shot->timeOf(shot->firstFrame()));
        }
    }
    Solver solver;
    World world;
};

TEST(Shot, OnAShotEveryUpdateOfAFrameEndsOnItsFramesTime) {
    ShotRun run(shotAt(24.0));
    // 1001 minus the 24-frame pre-roll gives 977.
    EXPECT_EQ(run.solver.getFrame(), 977);
    bool sumsDrift = false;
    double sum = run.solver.getTime();
    for (int i = 0; i < 120; ++i) {
        run.solver.update(run.world, 1.0 / 24.0);
        sum += 1.0 / 24.0;
        // Time must equal frame/24 to the bit after each update of one frame's length.
        ASSERT_EQ(run.solver.getTime(), run.solver.getFrame() / 24.0) << run.solver.getFrame();
        sumsDrift = sumsDrift || sum != run.solver.getTime();
    }
    // The running sum differs from the clock at some frame, which shows the clock comes from frame
    // numbers rather than the sum.
    EXPECT_TRUE(sumsDrift);  // what the frame times are kept from
    // An update of another length is summed, not put on a frame.
    const double before = run.solver.getTime();
    run.solver.update(run.world, 1.0 / 48.0);
    // An update of half a frame is added to the time as it is.
    EXPECT_EQ(run.solver.getTime(), before + 1.0 / 48.0);
}

TEST(Shot, WithoutAShotTheClockIsTheSumOfTheFrameTimes) {
    ShotRun run(std::nullopt);
    double sum = 0.0;
    for (int i = 0; i < 120; ++i) {
        run.solver.update(run.world, 1.0 / 60.0);
        sum += 1.0 / 60.0;
        // With no shot, the clock must equal the running sum bit for bit.
        ASSERT_EQ(run.solver.getTime(), sum);
    }
}

TEST(Shot, AKeyedColliderHoldsItsStartPoseThroughThePreRoll) {
    // The pre-roll of 6 starts the clock at frame 995, so the ten updates reach frames 996 to
    // 1005.
    ShotRun run(shotAt(24.0, 1001, 1010, 6));
    auto ball = std::make_shared<SphereCollider>(Vector3d::Zero(), 0.1, 0.5);
    // The keys begin before the shot, as a 3-D package's handle frames do.
    ball->setKeys(std::make_shared<const ColliderKeys>(
        std::vector<ColliderKey>{{990.0 / 24.0, Vector3d(-10, 2, 3), Quaterniond::Identity()},
                                 {1001.0 / 24.0, Vector3d(1, 2, 3), Quaterniond::Identity()},
                                 {1005.0 / 24.0, Vector3d(5, 2, 3), Quaterniond::Identity()}}));
    run.world.addCollider(ball);
    for (int i = 0; i < 10; ++i) {
        run.solver.update(run.world, 1.0 / 24.0);
        const int frame = run.solver.getFrame();
        // Through frame 1001 the ball sits on the 1001 key (x = 1), not between it and the earlier
        // key at x = -10. After that it moves one unit a frame toward the 1005 key: frame 1003
        // gives 3, and from frame 1005 on it stays at 5.
        const double x = frame <= 1001 ? 1.0 : std::min(5.0, 1.0 + (frame - 1001));
        EXPECT_NEAR(ball->getPosition().x(), x, 1e-12) << frame;
        if (frame <= 1001) {
            EXPECT_EQ(ball->getPosition(), Vector3d(1, 2, 3)) << frame;  // to the bit
        }
    }
}

}  // namespace
}  // namespace Kavri
