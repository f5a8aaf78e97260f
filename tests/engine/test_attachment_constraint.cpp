/*
 * Checks an attachment that ties one particle to a point carried by a collider, given either as a
 * mesh vertex index or as an anchor in the collider's local frame, and the solver calls that add
 * and remove attachments. Anchor tests move the collider and read computeWorldAnchor. Solve tests
 * run a single solve on a lone particle and compare the result with positions worked out by hand.
 * PoseOnlyCollider gives a pose that never touches a particle, so only the attachment moves
 * anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/attachment_constraint.h"
#include "engine/mesh_collider.h"
#include "engine/solver.h"
#include "engine/world.h"

namespace Kavri {
namespace {

constexpr double kDt = 1.0 / 60.0;

// A collider that touches no particle: only its pose matters to an attachment.
class PoseOnlyCollider : public Collider {
public:
    // Position defaults to the origin with no rotation, so until the collider is transformed a
    // local anchor is also its world anchor.
    explicit PoseOnlyCollider(const Vector3d& position = Vector3d::Zero())
        : Collider(0.5, position) {}
    void resolve(std::vector<Particle>&, double, double) override {}
};

// One triangle far from the cloth, plus vertex 3 that no triangle uses, so that the collision
// pass never disturbs a particle attached to it.
std::shared_ptr<MeshCollider> makeMesh() {
    // Vertex 3 sits at (0, 1, 0), where the first test's particle starts, and index 4 is one past
    // the last vertex.
    return std::make_shared<MeshCollider>(
        std::vector<Vector3d>{{10, 10, 10}, {11, 10, 10}, {10, 11, 10}, {0, 1, 0}},
        std::vector<std::array<int, 3>>{{0, 1, 2}}, 0.5);
}

TEST(AttachmentConstraint, VertexFormFollowsTheMovedMeshInTheNextUpdate) {
    Solver solver;
    solver.setSubsteps(2);
    solver.addParticle(Particle(Vector3d(0, 1, 0)));
    World world;
    auto mesh = makeMesh();
    world.addCollider(mesh);
    // Zero compliance and zero rest length pin the particle onto vertex 3, which it already
    // touches.
    solver.addAttachment(0, mesh, 3, 0.0, 0.0);

    // Moving the collider does not move the particle by itself; the anchor is read again in the
    // next update, giving vertex 3 plus the shift, (0.5, 1, 0).
    world.moveCollider(0, Vector3d(0.5, 0, 0), Quaterniond::Identity());
    EXPECT_EQ(solver.getParticles()[0].position, Vector3d(0, 1, 0));
    solver.update(world, kDt);
    EXPECT_NEAR((solver.getParticles()[0].position - Vector3d(0.5, 1, 0)).norm(), 0.0, 1e-12);
}

TEST(AttachmentConstraint, VertexFormFallsBackToTheColliderPosition) {
    auto mesh = makeMesh();
    mesh->transform(Vector3d(1, 2, 3), Quaterniond::Identity());
    // Index 4 names no vertex, so the anchor is the collider position (1, 2, 3); vertex 3 at (0,
    // 1, 0) under the same move gives (1, 3, 3).
    EXPECT_EQ(AttachmentConstraint(0, mesh, 4, 0.0, 0.0).computeWorldAnchor(), Vector3d(1, 2, 3));
    EXPECT_EQ(AttachmentConstraint(0, mesh, 3, 0.0, 0.0).computeWorldAnchor(), Vector3d(1, 3, 3));

    auto other = std::make_shared<PoseOnlyCollider>(Vector3d(4, 5, 6));
    // For a collider that is not a mesh, the vertex index goes unused and the anchor is the
    // collider position.
    EXPECT_EQ(AttachmentConstraint(0, other, 0, 0.0, 0.0).computeWorldAnchor(), Vector3d(4, 5, 6));
}

TEST(AttachmentConstraint, AnchorFormTurnsWithTheCollider) {
    auto collider = std::make_shared<PoseOnlyCollider>();
    const double h = std::sqrt(0.5);
    // A quarter turn about y maps local x to world -z, so the anchor (1, 0, 0) lands at (0, 0,
    // -1).
    collider->transform(Vector3d::Zero(), Quaterniond(h, 0, h, 0));  // w, x, y, z
    const AttachmentConstraint attachment(0, collider, Vector3d(1, 0, 0), 0.0, 0.0);
    EXPECT_NEAR((attachment.computeWorldAnchor() - Vector3d(0, 0, -1)).norm(), 0.0, 1e-15);

    // The attachment keeps its local anchor and reads the pose on each call, so the same object
    // now gives (0, 0, -1) + (1, 2, 3) = (1, 2, 2).
    collider->transform(Vector3d(1, 2, 3), Quaterniond(h, 0, h, 0));
    EXPECT_NEAR((attachment.computeWorldAnchor() - Vector3d(1, 2, 2)).norm(), 0.0, 1e-15);
}

// One solve of a lone particle toward an anchor at (0, 1, 0): where it starts, its inverse mass,
// compliance, rest length, and where it must end.
struct SolveCase {
    const char* name;
    Vector3d start;
    double inverseMass;
    double compliance;
    double restLength;
    Vector3d expected;
};

void PrintTo(const SolveCase& c, std::ostream* os) {
    *os << c.name;
}

class AttachmentSolve : public testing::TestWithParam<SolveCase> {};

// Anchor at (0, 1, 0).
TEST_P(AttachmentSolve, MovesTheParticleTowardTheRestLength) {
    const SolveCase& c = GetParam();
    auto collider = std::make_shared<PoseOnlyCollider>(Vector3d(0, 1, 0));
    AttachmentConstraint attachment(0, collider, Vector3d::Zero(), c.compliance, c.restLength);
    std::vector<Particle> particles{Particle(c.start)};
    particles[0].inverseMass = c.inverseMass;
    attachment.solve(particles, kDt);
    EXPECT_NEAR((particles[0].position - c.expected).norm(), 0.0, 1e-12)
        << particles[0].position.transpose();
    // A solve that leaves the particle where it was must also leave the multiplier at zero.
    if (particles[0].position == c.start) {
        EXPECT_EQ(attachment.getLambda(), 0.0);
    }
}

// From (0, 4, 0) at rest length 0.5 the particle stops 0.5 above the anchor. From 0.1 off it is
// pushed out along +x to 0.5. At 1e-7 off it is left alone, and inverse mass 0 keeps it fixed.
// Compliance kDt squared divided by kDt squared is 1, equal to the inverse mass, so the particle
// covers half of its distance 2 and ends at x = 1.
const SolveCase kSolves[] = {
    {"pulled_onto_anchor", {3, 1, 0}, 1.0, 0.0, 0.0, {0, 1, 0}},
    {"kept_at_rest_length", {0, 4, 0}, 1.0, 0.0, 0.5, {0, 1.5, 0}},
    {"pushed_out_to_rest_length", {0.1, 1, 0}, 1.0, 0.0, 0.5, {0.5, 1, 0}},
    {"at_anchor_left_alone", {0, 1 + 1e-7, 0}, 1.0, 0.0, 0.5, {0, 1 + 1e-7, 0}},
    {"fixed_particle_rigid", {3, 1, 0}, 0.0, 0.0, 0.0, {3, 1, 0}},
    {"soft_moves_part_way", {2, 1, 0}, 1.0, kDt* kDt, 0.0, {1, 1, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AttachmentSolve, testing::ValuesIn(kSolves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttachmentConstraint, ReportsItsParticle) {
    const AttachmentConstraint attachment(7, makeMesh(), 0, 0.0, 0.0);
    EXPECT_EQ(attachment.getParticleId(), 7);
    EXPECT_EQ(attachment.getParticleIds(), std::vector<int>{7});
}

TEST(AttachmentConstraint, StandAloneWithoutColliderHasNoAnchor) {
    // Building with a null collider succeeds; only asking for the anchor throws.
    const AttachmentConstraint attachment(0, nullptr, Vector3d::Zero(), 0.0, 0.0);
    EXPECT_THROW(attachment.computeWorldAnchor(), std::invalid_argument);
}

class SolverAttachments : public testing::Test {
protected:
    void SetUp() override {
        // Three particles, so ids 0 to 2 are valid and 3 is the first out of range.
        for (int i = 0; i < 3; ++i) {
            solver.addParticle(Particle(Vector3d(i, 0, 0)));
        }
    }
    Solver solver;
    std::shared_ptr<Collider> collider = std::make_shared<PoseOnlyCollider>();
};

TEST_F(SolverAttachments, AllAddFormsAppendInOrder) {
    // All three forms are added to attachments rather than constraints, in call order, and each
    // marks the graph invalid.
    solver.addAttachment(2, collider, 0, 0.0, 0.0);
    solver.addAttachmentLocal(0, collider, Vector3d(1, 0, 0), 0.0, 0.0);
    solver.addAttach(1, collider, Vector3d(0, 1, 0), 0.0, 0.0);
    ASSERT_EQ(solver.attachments.size(), 3u);
    EXPECT_EQ(solver.attachments[0]->getParticleId(), 2);
    // The collider sits unturned at the origin, so each local anchor comes back unchanged as the
    // world anchor.
    EXPECT_EQ(solver.attachments[1]->computeWorldAnchor(), Vector3d(1, 0, 0));
    EXPECT_EQ(solver.attachments[2]->computeWorldAnchor(), Vector3d(0, 1, 0));
    EXPECT_FALSE(solver.graphValid);
    EXPECT_TRUE(solver.constraints.empty());
}

TEST_F(SolverAttachments, RemovalTakesEveryAttachmentOfTheParticle) {
    solver.addAttachment(0, collider, 0, 0.0, 0.0);
    solver.addAttachment(1, collider, 0, 0.0, 0.0);
    solver.addAttachmentLocal(0, collider, Vector3d(1, 0, 0), 0.0, 0.0);
    solver.addAttachment(2, collider, 0, 0.0, 0.0);
    // Removing particle 0 drops both of its attachments, one by vertex and one by local anchor,
    // and keeps the others in order.
    solver.removeAttachment(0);
    ASSERT_EQ(solver.attachments.size(), 2u);
    EXPECT_EQ(solver.attachments[0]->getParticleId(), 1);
    EXPECT_EQ(solver.attachments[1]->getParticleId(), 2);
    solver.removeAttachment(0);
    // Removing an id that has no attachment, in range or not, changes nothing and does not throw.
    solver.removeAttachment(99);
    EXPECT_EQ(solver.attachments.size(), 2u);
    solver.removeAttach(2);
    ASSERT_EQ(solver.attachments.size(), 1u);
    EXPECT_EQ(solver.attachments[0]->getParticleId(), 1);
}

TEST_F(SolverAttachments, BadArgumentsAddNothing) {
    const int outside[] = {-1, 3, 1000};
    for (int id : outside) {
        EXPECT_THROW(solver.addAttachment(id, collider, 0, 0.0, 0.0), std::out_of_range);
        EXPECT_THROW(solver.addAttachmentLocal(id, collider, Vector3d::Zero(), 0.0, 0.0),
                     std::out_of_range);
        EXPECT_THROW(solver.addAttach(id, collider, Vector3d::Zero(), 0.0, 0.0), std::out_of_range);
    }
    // A null collider is rejected by every form, and the list stays empty, so no failed call
    // leaves a partial entry.
    EXPECT_THROW(solver.addAttachment(0, nullptr, 0, 0.0, 0.0), std::invalid_argument);
    EXPECT_THROW(solver.addAttachmentLocal(0, nullptr, Vector3d::Zero(), 0.0, 0.0),
                 std::invalid_argument);
    EXPECT_THROW(solver.addAttach(0, nullptr, Vector3d::Zero(), 0.0, 0.0), std::invalid_argument);
    EXPECT_TRUE(solver.attachments.empty());
}

TEST_F(SolverAttachments, AttachmentKeepsItsColliderAlive) {
    World world;
    world.addCollider(collider);
    solver.addAttachment(0, collider, 0, 0.0, 0.0);
    const std::weak_ptr<Collider> watch = collider;
    // The solver holds shared ownership, so with the test's pointer reset and the world cleared
    // the collider lives on until its attachment is removed.
    collider.reset();
    world.clear();
    EXPECT_FALSE(watch.expired());
    solver.removeAttachment(0);
    EXPECT_TRUE(watch.expired());
}

TEST_F(SolverAttachments, MultiplierIsNotCarriedIntoTheNextUpdate) {
    // Compliant attachment on a free particle, no forces: pulling it in gives a multiplier,
    // and once the particle rests on the anchor nothing of it is left.
    solver.addAttachmentLocal(0, collider, Vector3d(0, -1, 0), 1e-3, 0.0);
    solver.setSubsteps(2);
    World world;
    solver.update(world, kDt);
    EXPECT_NE(solver.attachments[0]->getLambda(), 0.0);
    // A fresh particle placed exactly on the anchor needs no correction, so a multiplier carried
    // over from the first update is the only thing that could make lambda non-zero.
    solver.particles[0] = Particle(Vector3d(0, -1, 0));
    solver.update(world, kDt);
    EXPECT_EQ(solver.attachments[0]->getLambda(), 0.0);
}

}  // namespace
}  // namespace Kavri
