/*
 * Tests World and Cloth without stepping anything. The World tests cover the default settings,
 * moving colliders by index, refusing null handles, and refusing script moves or deforms of a
 * collider that has animation keys or a vertex source. The Cloth tests check a new cloth's
 * defaults, when a triangle list counts as closed, and that clear() empties particles and visual
 * edges but keeps the grid size and pin settings. CountingCollider and RisingVertices are small
 * subclasses that give these tests a collider with a known start and a known vertex source.
 */
#include <gtest/gtest.h>

#include "engine/cloth.h"
#include "engine/mesh_collider.h"
#include "engine/sphere_collider.h"
#include "engine/vertex_source.h"
#include "engine/world.h"

namespace Kavri {
namespace {

// Records each call so the tests can see what the world did with it.
class CountingCollider : public Collider {
public:
    // The collider starts at (1, 2, 3), the position MoveColliderAndClear expects an out-of-range
    // move to leave alone.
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
    // An index past the last collider is ignored rather than thrown on, and the position stays as
    // it was.
    world.moveCollider(1, Vector3d(9, 9, 9), Quaterniond::Identity());  // past the end
    EXPECT_EQ(collider->getPosition(), Vector3d(1, 2, 3));
    world.moveCollider(0, Vector3d(4, 5, 6), Quaterniond::Identity());
    EXPECT_EQ(collider->getPosition(), Vector3d(4, 5, 6));
    // A move keeps the position it replaced as the previous position.
    EXPECT_EQ(collider->getPreviousPosition(), Vector3d(1, 2, 3));

    world.setWind(Vector3d(1, 0, 0));
    world.setThickness(0.05);
    // clear() drops the colliders but keeps settings such as wind and thickness.
    world.clear();
    EXPECT_TRUE(world.getColliders().empty());
    EXPECT_EQ(world.getWind(), Vector3d(1, 0, 0));
    EXPECT_EQ(world.getThickness(), 0.05);
}

// Returns the message of the std::invalid_argument the call throws, or "no refusal" if the call
// returns, so a missing refusal shows up in the string comparison. Any other exception passes
// through.
template <typename F>
std::string refusalOf(F&& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no refusal";
}

// A mesh's vertices that rise with time, standing in for an archive.
class RisingVertices : public VertexSource {
public:
    explicit RisingVertices(std::vector<Vector3d> rest) : rest(std::move(rest)) {}
    std::size_t vertexCount() const override { return rest.size(); }
    // Each vertex is its rest vertex raised on y by time, so at time 0 the source gives back the
    // rest vertices.
    void verticesAt(double time, std::vector<Vector3d>& out) const override {
        out = rest;
        for (Vector3d& v : out) {
            v.y() += time;
        }
    }
    // This text is what a refusal names for a collider driven by this source.
    std::string describe() const override { return "rising vertices"; }

private:
    std::vector<Vector3d> rest;
};

TEST(World, CollidersThatFollowTheirAnimationRefuseScriptMovesAndChangeNothing) {
    const std::vector<Vector3d> floor{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}};
    const std::vector<std::array<int, 3>> triangle{{0, 2, 1}};
    World world;
    world.addSphereCollider(Vector3d::Zero(), 0.5, 0.2, "ball");
    world.colliders[0]->setKeys(std::make_shared<const ColliderKeys>(
        std::vector<ColliderKey>{{0.0, Vector3d::Zero(), Quaterniond::Identity()},
                                 {1.0, Vector3d(1, 0, 0), Quaterniond::Identity()}}));
    auto body = std::make_shared<MeshCollider>(floor, triangle, 0.5);
    body->setName("body");
    body->setVertexSource(std::make_shared<RisingVertices>(floor));
    world.addCollider(body);
    auto plain = std::make_shared<MeshCollider>(floor, triangle, 0.5);
    plain->setName("plain");
    world.addCollider(plain);
    // The keys are set after addCollider, and the refusals below show that the world still sees
    // them.
    plain->setKeys(std::make_shared<const ColliderKeys>(
        std::vector<ColliderKey>{{0.0, Vector3d::Zero(), Quaterniond::Identity()}}));

    const Vector3d to(0, 3, 0);
    const auto raised = std::vector<Vector3d>(floor.size(), Vector3d(0, 1, 0));
    // The message names the collider's index and name, then either its key count (with "key"
    // singular for one) or its source's describe() text.
    const std::string follows = "\") follows its animation (";
    EXPECT_EQ(refusalOf([&] { world.moveCollider(0, to, Quaterniond::Identity()); }),
              "collider 0 (\"ball" + follows + "2 keys); a script cannot move it");
    EXPECT_EQ(refusalOf([&] { world.moveCollider(1, to, Quaterniond::Identity()); }),
              "collider 1 (\"body" + follows + "rising vertices); a script cannot move it");
    EXPECT_EQ(refusalOf([&] { world.deformCollider(1, raised); }),
              "collider 1 (\"body" + follows + "rising vertices); a script cannot deform it");
    EXPECT_EQ(refusalOf([&] { world.deformCollider(2, raised); }),
              "collider 2 (\"plain" + follows + "1 key); a script cannot deform it");
    // Refused calls must change nothing: every collider still sits at the origin with the origin
    // as its previous position, and both meshes keep their rest vertices.
    for (const auto& collider : world.colliders) {
        EXPECT_EQ(collider->getPosition(), Vector3d::Zero());
        EXPECT_EQ(collider->getPreviousPosition(), Vector3d::Zero());
    }
    EXPECT_EQ(body->getLocalVertices(), floor);
    EXPECT_EQ(plain->getLocalVertices(), floor);

    // Without its keys a collider is the script's again.
    world.colliders[0]->setKeys(nullptr);
    plain->setKeys(nullptr);
    // With their keys cleared, ball and plain accept the calls again; body still has its vertex
    // source and is not touched here.
    world.moveCollider(0, to, Quaterniond::Identity());
    world.deformCollider(2, raised);
    EXPECT_EQ(world.colliders[0]->getPosition(), to);
    EXPECT_EQ(plain->getLocalVertices(), raised);
}

TEST(World, EmptyHandlesAreRefused) {
    World world;
    // Each null handle throws std::invalid_argument, and the check below shows that none was
    // stored.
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
    // A new cloth with no triangles reports an infinite rest volume, yet it still counts as
    // closed.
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
    // With 4 columns and ids starting at 100, row 2 column 1 is 100 + 2 * 4 + 1 = 109.
    EXPECT_EQ(cloth.getParticleId(2, 1), 109);
    // Row 3 and column 4 are each one past a 3 by 4 grid, and a negative row or column is out of
    // range as well.
    for (auto [r, c] : {std::pair{3, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
        EXPECT_THROW(cloth.getParticleId(r, c), std::out_of_range) << r << "," << c;
    }
    cloth.setPin({PinMode::BY_HEIGHT, 0.5, 0.2});
    // clear() empties the particle ids and visual edges but keeps the grid size and the pin.
    cloth.clear();
    EXPECT_TRUE(cloth.getParticleIndices().empty());
    EXPECT_TRUE(cloth.visualEdges.empty());
    EXPECT_EQ(cloth.rows, 3);
    EXPECT_EQ(cloth.getPin().mode, PinMode::BY_HEIGHT);
}

}  // namespace
}  // namespace Kavri
