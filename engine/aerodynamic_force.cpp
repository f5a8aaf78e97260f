#include "engine/aerodynamic_force.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/finite.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// The wind acts only for steps of at least kMinWindStep (shorter ones leave its clock alone),
// on faces moving at least kMinRelativeWindSpeed through the air and at least kMinFaceArea
// large (a smaller face has no reliable normal).
constexpr double kMinWindStep = 1e-6;
constexpr double kMinRelativeWindSpeed = 1e-4;
constexpr double kMinFaceArea = 1e-6;

}  // namespace

AerodynamicForce::AerodynamicForce(const std::vector<AeroFace>& faces, const Vector3d& windVelocity,
                                   double airDensity)
    : faces(faces), windVelocity(windVelocity), airDensity(airDensity) {
    requireFinite(windVelocity, "AerodynamicForce", "wind_velocity");
    requireFinite(airDensity, "AerodynamicForce", "air_density");
}

void AerodynamicForce::apply(std::vector<Particle>& particles, double dt) {
    if (dt < kMinWindStep) {
        return;
    }
    // The faces never change, so one check per particle count is enough.
    if (checkedParticleCount != particles.size()) {
        const auto n = static_cast<long long>(particles.size());
        for (const AeroFace& f : faces) {
            if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= n || f.b >= n || f.c >= n) {
                throw std::out_of_range("AerodynamicForce: face index outside the particle array");
            }
        }
        checkedParticleCount = particles.size();
        markSharedFaces(particles.size());
    }
    time += dt;
    const double gust = (0.5 * std::sin(5.0 * time) + 0.5) + 1.0;
    const Vector3d wind = windVelocity * gust;
    const int count = static_cast<int>(faces.size());
    // A face whose particles no other block touches adds plainly, in face order as before;
    // only faces on the borders between the blocks need atomics.
    parallelFor(count, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            const AeroFace& f = faces[k];
            Particle& a = particles[f.a];
            Particle& b = particles[f.b];
            Particle& c = particles[f.c];
            const Vector3d v = (a.getVelocity(dt) + b.getVelocity(dt) + c.getVelocity(dt)) / 3.0;
            const Vector3d r = v - wind;
            const double rNorm = r.norm();
            if (rNorm < kMinRelativeWindSpeed) {
                continue;
            }
            const Vector3d normal = (b.position - a.position).cross(c.position - a.position);
            const double normalLength = normal.norm();
            const double area = 0.5 * normalLength;
            if (area < kMinFaceArea) {
                continue;
            }
            const Vector3d n = normal / normalLength;
            const Vector3d force =
                -0.5 * airDensity * rNorm * rNorm * area * (r.dot(n) / rNorm) * n;
            const Vector3d share = force / 3.0;
            for (Particle* p : {&a, &b, &c}) {
                if (faceShared[k]) {
                    p->addForce(share);
                } else {
                    p->addForceAlone(share);
                }
            }
        }
    });
}

void AerodynamicForce::markSharedFaces(std::size_t particleCount) {
    constexpr int kNone = -1;
    constexpr int kSeveral = -2;
    std::vector<int> owner(particleCount, kNone);
    const int count = static_cast<int>(faces.size());
    // The blocks parallelFor hands out; fewer faces than it splits make one block.
    const int blockSize = count < kMinParallelItems ? count : kItemsPerChunk;
    for (int k = 0; k < count; ++k) {
        const int block = k / std::max(1, blockSize);
        for (int id : {faces[k].a, faces[k].b, faces[k].c}) {
            owner[id] = owner[id] == kNone || owner[id] == block ? block : kSeveral;
        }
    }
    faceShared.resize(faces.size());
    for (int k = 0; k < count; ++k) {
        const AeroFace& f = faces[k];
        faceShared[k] = owner[f.a] == kSeveral || owner[f.b] == kSeveral || owner[f.c] == kSeveral;
    }
}

}  // namespace Kavri
