/*
 * Checks that a MeshCollider pushes particles out to the contact thickness on the side they start
 * from, applies friction to motion along the surface, follows an absolute transform, and can be
 * built from vertex and triangle lists or from an OBJ file. Most cases use one triangle in the z =
 * 0 plane and a single particle that resolveOne passes through resolve. The error cases expect
 * that unreadable files make both the constructor and World::addMeshCollider throw the same
 * message, leaving the world with only the colliders it had before. They also expect that
 * triangles indexing outside the vertex list are rejected with std::out_of_range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/mesh_collider.h"
#include "engine/world.h"

namespace Kavri {
namespace {

// The data directory comes from the KAVRI_TEST_DATA_DIR macro, so these paths do not depend on the
// working directory.
std::string dataPath(const std::string& name) {
    return std::string(KAVRI_TEST_DATA_DIR) + "/" + name;
}

// The winding (1,0,0) × (0,1,0) gives a face normal along +z, which decides where a particle lying
// exactly on the surface is sent.
const std::vector<Vector3d> kTriangleVertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<std::array<int, 3>> kOneTriangle{{0, 1, 2}};
constexpr double kThickness = 0.02;
// This is 1/900 s, a 60 Hz frame split into 15 substeps.
constexpr double kDt = 1.0 / 60.0 / 15.0;

// Only the position is returned; oldPosition is whatever Particle(start) gives it, so friction
// effects are not seen here.
Vector3d resolveOne(MeshCollider& collider, const Vector3d& start) {
    std::vector<Particle> particles{Particle(start)};
    collider.resolve(particles, kDt, kThickness);
    return particles[0].position;
}

struct ContactCase {
    const char* name;
    Vector3d start;
    Vector3d expected;
};

// gtest uses this overload to print the case name in failure messages.
void PrintTo(const ContactCase& c, std::ostream* os) {
    *os << c.name;
}

class MeshColliderContact : public testing::TestWithParam<ContactCase> {};

TEST_P(MeshColliderContact, KeepsParticlesAtTheThicknessOnTheirOwnSide) {
    MeshCollider collider(kTriangleVertices, kOneTriangle, 0.5);
    const Vector3d end = resolveOne(collider, GetParam().start);
    // The tolerance of 1e-15 means a push must land on the thickness up to rounding, not merely
    // close to it.
    EXPECT_NEAR((end - GetParam().expected).norm(), 0.0, 1e-15) << end.transpose();
}

// Within the thickness a particle moves to exactly 0.02 on its own side, and at or beyond it
// nothing changes. For near_vertex_b the point lies outside the triangle, and vertex b (1,0,0) is
// nearest. The offset (0.01, -0.005, 0) points along (2,-1,0) at about 0.0112 < 0.02, so the
// particle is pushed along that direction to distance 0.02 from b.
const ContactCase kContacts[] = {
    {"above", {0.2, 0.2, 0.01}, {0.2, 0.2, 0.02}},
    {"below", {0.2, 0.2, -0.01}, {0.2, 0.2, -0.02}},
    {"on_surface_goes_to_face_normal_side", {0.2, 0.2, 0.0}, {0.2, 0.2, 0.02}},
    {"at_thickness_stays", {0.2, 0.2, 0.02}, {0.2, 0.2, 0.02}},
    {"beyond_thickness_untouched", {0.2, 0.2, 0.05}, {0.2, 0.2, 0.05}},
    {"near_vertex_b",
     {1.01, -0.005, 0},
     Vector3d(1, 0, 0) + 0.02 * Vector3d(2, -1, 0).normalized()},
};

INSTANTIATE_TEST_SUITE_P(OneTriangle, MeshColliderContact, testing::ValuesIn(kContacts),
                         [](const auto& info) { return std::string(info.param.name); });

// The particle moved +0.1 in x within the thickness. With friction 0 its oldPosition is left
// alone. With friction 1 the x of oldPosition is set to the new x, removing the tangential
// velocity, while z stays at 0.01.
TEST(MeshCollider, FrictionActsOnTheTangentialMotion) {
    for (double friction : {0.0, 1.0}) {
        MeshCollider collider(kTriangleVertices, kOneTriangle, friction);
        Particle p(Vector3d(0.2, 0.2, 0.01));
        p.oldPosition = Vector3d(0.1, 0.2, 0.01);
        std::vector<Particle> particles{p};
        collider.resolve(particles, kDt, kThickness);
        const Vector3d expectedOld =
            friction == 0.0 ? Vector3d(0.1, 0.2, 0.01) : Vector3d(0.2, 0.2, 0.01);
        EXPECT_NEAR((particles[0].oldPosition - expectedOld).norm(), 0.0, 1e-15) << friction;
    }
}

TEST(MeshCollider, WithoutTrianglesLeavesParticlesAlone) {
    // With an empty triangle list, even a particle lying on the plane is left unmoved.
    MeshCollider collider(kTriangleVertices, {}, 0.5);
    EXPECT_EQ(resolveOne(collider, Vector3d(0.2, 0.2, 0.0)), Vector3d(0.2, 0.2, 0.0));
}

TEST(MeshCollider, NonFiniteParticleIsSkipped) {
    MeshCollider collider(kTriangleVertices, kOneTriangle, 0.5);
    // A NaN coordinate makes the particle skipped as a whole: x stays NaN and y is not altered.
    const Vector3d end = resolveOne(collider, Vector3d(NAN, 0.2, 0.0));
    EXPECT_TRUE(std::isnan(end.x()));
    EXPECT_EQ(end.y(), 0.2);
}

// Two identical transforms leave the vertices offset once, so each call sets the pose from the
// local vertices rather than adding to the last one. The unchanged pose between the two calls
// gives zero linear velocity.
TEST(MeshCollider, TransformIsAbsolute) {
    MeshCollider collider(kTriangleVertices, kOneTriangle, 0.5);
    for (int i = 0; i < 2; ++i) {
        collider.transform(Vector3d(0, 0, 1), Quaterniond::Identity());
    }
    for (std::size_t i = 0; i < kTriangleVertices.size(); ++i) {
        EXPECT_EQ(collider.getWorldVertices()[i], kTriangleVertices[i] + Vector3d(0, 0, 1));
        EXPECT_EQ(collider.getLocalVertices()[i], kTriangleVertices[i]);
    }
    EXPECT_EQ(collider.getLinearVelocity(kDt), Vector3d::Zero());

    // Two quarter turns about z still leave vertex b (1,0,0) at (0,1,0), not (-1,0,0), so
    // rotations are absolute too.
    const Quaterniond quarterZ(Eigen::AngleAxisd(M_PI / 2, Vector3d::UnitZ()));
    collider.transform(Vector3d::Zero(), quarterZ);
    collider.transform(Vector3d::Zero(), quarterZ);
    EXPECT_NEAR((collider.getWorldVertices()[1] - Vector3d(0, 1, 0)).norm(), 0.0, 1e-15);
}

TEST(MeshCollider, CollidesWithItsMovedTriangles) {
    MeshCollider collider(kTriangleVertices, kOneTriangle, 0.5);
    collider.transform(Vector3d(0, 0, 1), Quaterniond::Identity());
    EXPECT_NEAR((resolveOne(collider, Vector3d(0.2, 0.2, 1.01)) - Vector3d(0.2, 0.2, 1.02)).norm(),
                0.0, 1e-15);
    // Once the triangle has moved up by 1, a particle near its old plane is no longer touched.
    EXPECT_EQ(resolveOne(collider, Vector3d(0.2, 0.2, 0.01)), Vector3d(0.2, 0.2, 0.01));
}

TEST(MeshCollider, ListsAndFileGiveTheMesh) {
    MeshCollider fromLists(kTriangleVertices, kOneTriangle, 0.25);
    EXPECT_EQ(fromLists.getMeshPath(), "");
    EXPECT_EQ(fromLists.getFriction(), 0.25);
    EXPECT_EQ(fromLists.getPosition(), Vector3d::Zero());
    ASSERT_EQ(fromLists.getTriangles().size(), 1u);
    // The index c of the single triangle is the third entry, 2, of kOneTriangle.
    EXPECT_EQ(fromLists.getTriangles()[0].c, 2);

    const std::string path = dataPath("mesh_quad.obj");
    MeshCollider fromFile(path, 0.75);
    EXPECT_EQ(fromFile.getMeshPath(), path);
    EXPECT_EQ(fromFile.getFriction(), 0.75);
    // mesh_quad.obj is expected to give 4 vertices and 2 triangles, and the BVH is built over both
    // of them.
    EXPECT_EQ(fromFile.getWorldVertices().size(), 4u);
    EXPECT_EQ(fromFile.getTriangles().size(), 2u);
    EXPECT_EQ(fromFile.getBVH().getTriangles().size(), 2u);
}

TEST(MeshCollider, UnreadableFileIsRefusedByBothFactories) {
    // Each path goes through both the constructor and the World factory, and loader output is
    // captured so it stays out of the test log.
    for (const std::string name : {"mesh_does_not_exist.obj", "mesh_bad_index.obj"}) {
        const std::string path = dataPath(name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            MeshCollider collider(path, 0.5);
            ADD_FAILURE() << "no error for " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not load mesh: " + path);
        }
        World world;
        world.addSphereCollider(Vector3d::Zero(), 1.0, 0.5, "ball");
        try {
            world.addMeshCollider(path, 0.5, "mesh");
            ADD_FAILURE() << "no error for " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not load mesh: " + path);
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // The failed addMeshCollider must leave only the sphere in the world.
        EXPECT_EQ(world.colliders.size(), 1u);
    }
}

TEST(MeshCollider, TrianglesOutsideTheVertexListAreRefused) {
    // The index 3 is one past the three vertices, and -1 is negative. The second list shows that a
    // valid first triangle does not let a bad later one through.
    const std::vector<std::array<int, 3>> bad[] = {{{0, 1, 3}}, {{0, 1, 2}, {-1, 0, 1}}};
    for (const auto& triangles : bad) {
        EXPECT_THROW(MeshCollider(kTriangleVertices, triangles, 0.5), std::out_of_range);
    }
    // With no vertices at all, every index is out of range.
    EXPECT_THROW(MeshCollider({}, kOneTriangle, 0.5), std::out_of_range);
}

TEST(MeshCollider, WorldFactoryKeepsPathAndName) {
    World world;
    const std::string path = dataPath("mesh_quad.obj");
    world.addMeshCollider(path, 0.3, "floor");
    ASSERT_EQ(world.colliders.size(), 1u);
    // addMeshCollider is expected to store a MeshCollider at index 0 of world.colliders, which
    // this cast confirms.
    const auto mesh = std::dynamic_pointer_cast<MeshCollider>(world.colliders[0]);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getMeshPath(), path);
    EXPECT_EQ(mesh->getName(), "floor");
    EXPECT_EQ(mesh->getFriction(), 0.3);
    EXPECT_EQ(mesh->getTriangles().size(), 2u);
}

}  // namespace
}  // namespace Kavri
