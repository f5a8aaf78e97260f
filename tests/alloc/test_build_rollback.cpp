// Cloth building when memory runs out at any allocation: the build throws std::bad_alloc and
// leaves the solver and the cloth exactly as they were. This executable replaces the global
// allocation functions, so it holds only these tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/solver.h"

namespace {

// Allocations that may still succeed; negative: all of them.
long allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) {
        throw std::bad_alloc();
    }
    if (allocationsLeft > 0) {
        --allocationsLeft;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Counted like the others (the standard library's temporary buffers use it); a failure
// answers null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// These replacements pair malloc with free; GCC sees only the new and delete around the call
// sites it inlines them into and takes the pair for mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace Kavri {
namespace {

struct Scene {
    Solver solver;
    std::shared_ptr<ClothMaterial> material = std::make_shared<ClothMaterial>();
    Cloth cloth{"sheet", material};

    Scene() {
        // An earlier build, a pin and a current colouring that a failed build must keep.
        ClothMesh().initGrid(2, 3, 0.1, cloth, solver, Vector3d(0, 1, 0), Quaterniond::Identity());
        solver.addPin(0, Vector3d(0, 1, 0), 0.0);
        solver.buildGraph(42);
        solver.graphValid = true;
    }

    std::vector<double> fingerprint() const {
        std::vector<double> f;
        auto add = [&](const Vector3d& v) { f.insert(f.end(), {v.x(), v.y(), v.z()}); };
        for (const Particle& p : solver.particles) {
            add(p.position);
            add(p.oldPosition);
            f.push_back(p.inverseMass);
        }
        for (const Vector3d& r : solver.restPositions) {
            add(r);
        }
        for (const std::vector<int>& links : solver.adjacency) {
            f.push_back(-1.0);
            f.insert(f.end(), links.begin(), links.end());
        }
        for (const auto& c : solver.constraints) {
            f.push_back(-2.0);
            const std::vector<int> ids = c->getParticleIds();
            f.insert(f.end(), ids.begin(), ids.end());
        }
        f.insert(f.end(), {static_cast<double>(solver.pins.size()),
                           static_cast<double>(solver.graphValid), -3.0});
        f.insert(f.end(), cloth.particleIndices.begin(), cloth.particleIndices.end());
        for (const Triangle& t : cloth.triangles) {
            f.insert(f.end(), {static_cast<double>(t.a), static_cast<double>(t.b),
                               static_cast<double>(t.c)});
        }
        f.insert(f.end(), cloth.visualEdges.begin(), cloth.visualEdges.end());
        f.insert(f.end(),
                 {static_cast<double>(cloth.aeroFaces.size()), static_cast<double>(cloth.topology),
                  static_cast<double>(cloth.rows), static_cast<double>(cloth.cols), cloth.spacing,
                  static_cast<double>(cloth.source.size())});
        add(cloth.translation);
        return f;
    }
};

struct BuildCase {
    const char* name;
    void (*build)(Scene&);
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildRollback : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildRollback, FailingAtAnyAllocationChangesNothing) {
    int failures = 0;
    for (long k = 0;; ++k) {
        Scene scene;
        const std::vector<double> before = scene.fingerprint();
        allocationsLeft = k;
        try {
            GetParam().build(scene);
            allocationsLeft = -1;
            break;
        } catch (const std::bad_alloc&) {
            allocationsLeft = -1;
            ++failures;
            ASSERT_EQ(scene.fingerprint(), before) << "failing allocation " << k;
        }
    }
    EXPECT_GT(failures, 20);
}

const BuildCase kBuilds[] = {
    {"Grid",
     [](Scene& s) {
         ClothMesh().initGrid(4, 3, 0.1, s.cloth, s.solver, Vector3d(1, 0, 0),
                              Quaterniond::Identity());
     }},
    {"Mesh",
     [](Scene& s) {
         const std::vector<Vector3d> vertices{
             {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
         ClothMesh().buildFromMesh(vertices, {0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4}, s.cloth,
                                   s.solver, "mesh.obj", Vector3d::Zero(), Quaterniond::Identity());
     }},
};

INSTANTIATE_TEST_SUITE_P(Builders, BuildRollback, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kavri
