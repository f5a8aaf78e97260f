// Settings and stored values that are not finite are refused where they enter the engine,
// with std::invalid_argument naming the argument, and nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/collider.h"
#include "engine/gravity_force.h"
#include "engine/solver.h"
#include "engine/sphere_collider.h"
#include "engine/world.h"

namespace Kavri {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The refusals use particle ids 0, 4 and 8 of this grid and collider index 0, the sphere added
// here.
struct Scene {
    Solver solver;
    World world;
    std::shared_ptr<ClothMaterial> material = std::make_shared<ClothMaterial>();
    std::shared_ptr<Cloth> cloth = std::make_shared<Cloth>("sheet", material);

    Scene() {
        ClothMesh().initGrid(3, 3, 0.1, *cloth, solver, Vector3d::Zero(), Quaterniond::Identity());
        world.addSphereCollider(Vector3d(0, -1, 0), 0.5, 0.3, "ball");
    }
};

struct Refusal {
    const char* name;
    std::function<void(Scene&)> call;
    const char* argument;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class RefusedSetting : public ::testing::TestWithParam<Refusal> {};

// Only std::invalid_argument is caught, so any other exception or no exception fails the test. Its
// message must contain the argument name. The thickness, the constraint count, zero pins and frame
// 0 must be the same as before the call.
TEST_P(RefusedSetting, ThrowsNamingTheArgumentAndChangesNothing) {
    Scene scene;
    const double thickness = scene.world.getThickness();
    const std::size_t constraints = scene.solver.constraints.size();
    try {
        GetParam().call(scene);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().argument), std::string::npos) << e.what();
    }
    EXPECT_EQ(scene.world.getThickness(), thickness);
    EXPECT_EQ(scene.solver.constraints.size(), constraints);
    EXPECT_EQ(scene.solver.pins.size(), 0u);
    EXPECT_EQ(scene.solver.getFrame(), 0);
}

// The friction and gravity cases build temporaries, so their throw must come from the constructor.
// 1e-155 squared is about 1e-310, below the smallest normal double.
const Refusal kRefusals[] = {
    {"ThicknessNaN", [](Scene& s) { s.world.setThickness(kNaN); }, "thickness"},
    {"ThicknessInfinite", [](Scene& s) { s.world.setThickness(kInf); }, "thickness"},
    {"WindInfinite", [](Scene& s) { s.world.setWind(Vector3d(kInf, 0, 0)); }, "wind"},
    {"CollisionComplianceNaN", [](Scene& s) { s.solver.setCollisionCompliance(kNaN); },
     "compliance"},
    {"DistanceComplianceNaN", [](Scene& s) { s.solver.addDistanceConstraint(0, 8, kNaN); },
     "compliance"},
    {"PinTargetNaN", [](Scene& s) { s.solver.addPin(4, Vector3d(kNaN, 0, 0), 0.0); },
     "target_position"},
    {"FrictionNaN", [](Scene&) { SphereCollider(Vector3d::Zero(), 1.0, kNaN); }, "friction"},
    {"MovedToNaN",
     [](Scene& s) { s.world.moveCollider(0, Vector3d(0, kNaN, 0), Quaterniond::Identity()); },
     "new_position"},
    {"MaterialDensityNaN", [](Scene& s) { s.material->setDensity(kNaN); }, "density"},
    {"GravityInfinite", [](Scene&) { GravityForce(Vector3d(0, -kInf, 0)); }, "gravity"},
    {"FrameTimeUnderflows", [](Scene& s) { s.solver.update(s.world, 1e-300); }, "frame time"},
    {"FrameTimeSubnormalSquare", [](Scene& s) { s.solver.update(s.world, 1e-155); }, "frame time"},
};

// Each instance's test name is the Refusal's name.
INSTANTIATE_TEST_SUITE_P(Settings, RefusedSetting, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Only non-finite values are refused: 1e308 and negative thickness or compliance are kept. With
// one substep, 1e-150 squared is 1e-300, still a normal double, so update runs and the frame
// becomes 1.
TEST(FiniteSettings, LargeFiniteAndNegativeValuesAreKept) {
    Scene scene;
    scene.world.setThickness(1e308);
    EXPECT_EQ(scene.world.getThickness(), 1e308);
    scene.world.setThickness(-1.0);
    scene.solver.setCollisionCompliance(-1.0);
    scene.solver.setSubsteps(1);
    scene.world.setThickness(0.02);
    // A substep squared that is still a normal number steps.
    scene.solver.update(scene.world, 1e-150);
    EXPECT_EQ(scene.solver.getFrame(), 1);
}

}  // namespace
}  // namespace Kavri
