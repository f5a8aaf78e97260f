/*
 * Tests ColliderKeys, a list of timed positions and rotations. poseAt holds the end keys outside
 * their time range and interpolates between them. The constructor rejects an empty list, repeated
 * times, non-finite values and a zero quaternion. A collider given keys with setKeys moves to the
 * keyed pose on animateTo and remembers its earlier position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/collider_keys.h"
#include "engine/sphere_collider.h"

namespace Kavri {
namespace {

Quaterniond turnAboutZ(double angle) {
    return Quaterniond(Eigen::AngleAxisd(angle, Vector3d::UnitZ()));
}

ColliderKeys twoKeys() {
    // The second rotation is given at twice unit length: poses use it normalised.
    Quaterniond doubled = turnAboutZ(1.0);
    // Scaling all four coefficients by 2 gives norm 2 while describing the same rotation.
    doubled.coeffs() *= 2.0;
    return ColliderKeys(
        {{1.0, Vector3d(0, 0, 0), Quaterniond::Identity()}, {3.0, Vector3d(2, 4, 0), doubled}});
}

TEST(ColliderKeys, HoldOutsideAndInterpolateBetween) {
    const ColliderKeys keys = twoKeys();
    struct Case {
        double time;
        Vector3d position;
        double angle;
    };
    // Time 2 is halfway from key time 1 to key time 3, giving (1,2,0) and half the angle. Time 2.5
    // is three quarters of the way, giving (1.5,3,0) and 0.75.
    for (const Case& c :
         {Case{-5.0, {0, 0, 0}, 0.0}, Case{1.0, {0, 0, 0}, 0.0}, Case{2.0, {1, 2, 0}, 0.5},
          Case{2.5, {1.5, 3, 0}, 0.75}, Case{3.0, {2, 4, 0}, 1.0}, Case{9.0, {2, 4, 0}, 1.0}}) {
        Vector3d position;
        Quaterniond rotation;
        keys.poseAt(c.time, position, rotation);
        EXPECT_LT((position - c.position).norm(), 1e-15) << c.time;
        EXPECT_LT(rotation.angularDistance(turnAboutZ(c.angle)), 1e-12) << c.time;
        // The pose is unit length even though its key has norm 2.
        EXPECT_NEAR(rotation.norm(), 1.0, 1e-15) << c.time;
    }
    // Kept as given, for saving.
    EXPECT_NEAR(keys.getKeys()[1].rotation.norm(), 2.0, 1e-15);
}

TEST(ColliderKeys, RefuseWhatCannotBeAPath) {
    const Quaterniond none(0, 0, 0, 0);
    EXPECT_THROW(ColliderKeys({}), std::invalid_argument);
    // Two keys share the time 1.
    EXPECT_THROW(ColliderKeys({{1, Vector3d::Zero(), Quaterniond::Identity()},
                               {1, Vector3d::Zero(), Quaterniond::Identity()}}),
                 std::invalid_argument);
    EXPECT_THROW(ColliderKeys({{NAN, Vector3d::Zero(), Quaterniond::Identity()}}),
                 std::invalid_argument);
    EXPECT_THROW(ColliderKeys({{0, Vector3d(INFINITY, 0, 0), Quaterniond::Identity()}}),
                 std::invalid_argument);
    EXPECT_THROW(ColliderKeys({{0, Vector3d::Zero(), none}}), std::invalid_argument);
    Vector3d position;
    Quaterniond rotation;
    // A NaN time is rejected at query time as well.
    EXPECT_THROW(twoKeys().poseAt(NAN, position, rotation), std::invalid_argument);
}

TEST(ColliderKeys, AKeyedColliderMovesThereAsAMoveWould) {
    SphereCollider ball(Vector3d(5, 5, 5), 0.1, 0.5);
    ball.setKeys(std::make_shared<const ColliderKeys>(twoKeys()));
    EXPECT_TRUE(ball.isAnimated());
    ball.animateTo(3.0);
    EXPECT_EQ(ball.getPosition(), Vector3d(2, 4, 0));
    // The previous position is the constructed centre, as after a single transform.
    EXPECT_EQ(ball.getPreviousPosition(), Vector3d(5, 5, 5));
    ball.setKeys(nullptr);
    EXPECT_FALSE(ball.isAnimated());
    // With no keys, animateTo leaves the pose where the keys last put it.
    ball.animateTo(1.0);  // no keys: nothing
    EXPECT_EQ(ball.getPosition(), Vector3d(2, 4, 0));
}

}  // namespace
}  // namespace Kavri
