#include <gtest/gtest.h>

#include "engine/cloth.h"
#include "engine/world.h"

namespace Kavri {
namespace {

// Records each call so the tests can see what the world did with it.
class CountingCollider : public Collider {
public:
    CountingCollider() : Collider(0.2, Vector3d(1, 2, 3)) {}
    void resolve(std::vector<Particle>&, double, double) override { ++resolved; }
    int resolved = 0;
};

TEST(World, Defaults) {
    World world;
    EXPECT_EQ(world.getGravity(), Vector3d(0, -9.81, 0));
    EXPECT_EQ(world.getWind(), Vector3d::Zero());
    EXPECT_EQ(world.getAirDensity(), 0.1);
    EXPECT_EQ(world.getThickness(), 0.02);
    EXPECT_TRUE(world.getCloths().empty());
    EXPECT_TRUE(world.getColliders().empty());
}

TEST(World, MoveColliderAndClear) {
    World world;
    auto collider = std::make_shared<CountingCollider>();
    world.addCollider(collider);
    world.moveCollider(1, Vector3d(9, 9, 9), Quaterniond::Identity());  // past the end
    EXPECT_EQ(collider->getPosition(), Vector3d(1, 2, 3));
    world.moveCollider(0, Vector3d(4, 5, 6), Quaterniond::Identity());
    EXPECT_EQ(collider->getPosition(), Vector3d(4, 5, 6));
    EXPECT_EQ(collider->getPreviousPosition(), Vector3d(1, 2, 3));

    world.setWind(Vector3d(1, 0, 0));
    world.setThickness(0.05);
    world.clear();
    EXPECT_TRUE(world.getColliders().empty());
    EXPECT_EQ(world.getWind(), Vector3d(1, 0, 0));
    EXPECT_EQ(world.getThickness(), 0.05);
}

TEST(World, EmptyHandlesAreRefused) {
    World world;
    EXPECT_THROW(world.addCloth(nullptr), std::invalid_argument);
    EXPECT_THROW(world.addCollider(nullptr), std::invalid_argument);
    EXPECT_THROW(world.addForce(nullptr), std::invalid_argument);
    EXPECT_TRUE(world.getCloths().empty() && world.getColliders().empty() &&
                world.getForces().empty());
}

TEST(Cloth, NewClothDefaults) {
    auto material = std::make_shared<ClothMaterial>();
    Cloth cloth("flag", material);
    EXPECT_EQ(cloth.topology, ClothTopology::MESH);
    EXPECT_EQ(cloth.rows, 0);
    EXPECT_EQ(cloth.cols, 0);
    EXPECT_TRUE(std::isinf(cloth.getRestVolume()));
    EXPECT_EQ(cloth.translation, Vector3d::Zero());
    EXPECT_TRUE(cloth.rotation.coeffs().isApprox(Quaterniond::Identity().coeffs()));
    EXPECT_EQ(cloth.getPin().mode, PinMode::NONE);
    EXPECT_EQ(cloth.getPin().compliance, 0.0);
    EXPECT_EQ(cloth.getPin().threshold, 0.1);
    EXPECT_EQ(cloth.getMaterial(), material);
    EXPECT_TRUE(cloth.isClosed());

    ClothMaterial defaults;
    EXPECT_EQ(defaults.getDensity(), 0.1);
    EXPECT_EQ(defaults.getStructuralCompliance(), 1e-6);
    EXPECT_EQ(defaults.getShearCompliance(), 1e-6);
    EXPECT_EQ(defaults.getBendingCompliance(), 0.01);
}

TEST(Cloth, IsClosed) {
    struct Case {
        const char* name;
        std::vector<Triangle> triangles;
        bool closed;
    };
    const std::vector<Triangle> tetra{{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    std::vector<Triangle> tetraPlus = tetra;
    tetraPlus.push_back({0, 1, 2});
    for (const Case& k :
         {Case{"one triangle", {{0, 1, 2}}, false}, Case{"tetrahedron", tetra, true},
          Case{"tetrahedron plus a face", tetraPlus, false}}) {
        Cloth cloth("c", std::make_shared<ClothMaterial>());
        for (const Triangle& t : k.triangles) {
            cloth.addTriangle(t);
        }
        EXPECT_EQ(cloth.isClosed(), k.closed) << k.name;
    }
}

TEST(Cloth, ClearKeepsSettingsAndGridLookup) {
    Cloth cloth("c", std::make_shared<ClothMaterial>());
    cloth.setGridDimensions(3, 4);
    for (int i = 0; i < 12; ++i) {
        cloth.addParticleId(100 + i);
    }
    cloth.addVisualEdge(3, 7);
    EXPECT_EQ(cloth.visualEdges, (std::vector<unsigned int>{3, 7}));
    EXPECT_EQ(cloth.getParticleId(2, 1), 109);
    for (auto [r, c] : {std::pair{3, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
        EXPECT_THROW(cloth.getParticleId(r, c), std::out_of_range) << r << "," << c;
    }
    cloth.setPin({PinMode::BY_HEIGHT, 0.5, 0.2});
    cloth.clear();
    EXPECT_TRUE(cloth.getParticleIndices().empty());
    EXPECT_TRUE(cloth.visualEdges.empty());
    EXPECT_EQ(cloth.rows, 3);
    EXPECT_EQ(cloth.getPin().mode, PinMode::BY_HEIGHT);
}

}  // namespace
}  // namespace Kavri
