#include "engine/aerodynamic_force.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/finite.h"
#include "engine/lane_math.h"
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
        prepare(particles.size());
    }
    time += dt;
    const double gust = (0.5 * std::sin(5.0 * time) + 0.5) + 1.0;
    const Vector3d wind = windVelocity * gust;
    const int touchedCount = static_cast<int>(touched.size());
    // Once per particle rather than once per face corner.
    parallelFor(touchedCount, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            velocities[touched[i]] = particles[touched[i]].getVelocity(dt);
        }
    });
    const bool inLanes = lanes::vectorLanesAvailable();
    parallelFor(static_cast<int>(faces.size()), [&](int begin, int end) {
        int k = begin;
        for (; inLanes && k + 1 < end; k += lanes::kLaneCount) {
            shareFacesInLanes(particles, k, std::min(end - k, lanes::kLaneCount), wind);
        }
        for (; k < end; ++k) {
            shareFace(particles, k, wind);
        }
    });
    // Each particle is written by one thread only, its shares added in face order.
    parallelFor(touchedCount, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            // Summed in a local so the compiler need not reload the particle after each
            // addition; the additions are addForceAlone's, in the same order.
            Particle& p = particles[touched[i]];
            const double inverseMass = p.inverseMass;
            Vector3d sum = p.force;
            for (std::size_t j = firstCorner[i]; j < firstCorner[i + 1]; ++j) {
                const FaceShare& s = shares[faceOfCorner[j]];
                if (s.acts) {
                    sum += s.share * inverseMass;
                }
            }
            p.force = sum;
        }
    });
}

void AerodynamicForce::shareFace(const std::vector<Particle>& particles, int k,
                                 const Vector3d& wind) {
    const AeroFace& f = faces[k];
    FaceShare& out = shares[k];
    out.acts = false;
    const Vector3d v = (velocities[f.a] + velocities[f.b] + velocities[f.c]) / 3.0;
    const Vector3d r = v - wind;
    const double rNorm = r.norm();
    if (rNorm < kMinRelativeWindSpeed) {
        return;
    }
    const Vector3d& a = particles[f.a].position;
    const Vector3d normal = (particles[f.b].position - a).cross(particles[f.c].position - a);
    const double normalLength = normal.norm();
    const double area = 0.5 * normalLength;
    if (area < kMinFaceArea) {
        return;
    }
    const Vector3d n = normal / normalLength;
    const Vector3d force = -0.5 * airDensity * rNorm * rNorm * area * (r.dot(n) / rNorm) * n;
    out.share = force / 3.0;
    out.acts = true;
}

// shareFace for faces first .. first + count - 1, one per lane: the same operations in the
// same order, so the same bits.
KAVRI_LANES void AerodynamicForce::shareFacesInLanes(const std::vector<Particle>& particles,
                                                     int first, int count, const Vector3d& wind) {
    using namespace lanes;
    const Vector3d* velocityA[kLaneCount];
    const Vector3d* velocityB[kLaneCount];
    const Vector3d* velocityC[kLaneCount];
    const Vector3d* cornerA[kLaneCount];
    const Vector3d* cornerB[kLaneCount];
    const Vector3d* cornerC[kLaneCount];
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const AeroFace& f = faces[first + (lane < count ? lane : 0)];
        velocityA[lane] = &velocities[f.a];
        velocityB[lane] = &velocities[f.b];
        velocityC[lane] = &velocities[f.c];
        cornerA[lane] = &particles[f.a].position;
        cornerB[lane] = &particles[f.b].position;
        cornerC[lane] = &particles[f.c].position;
    }
    const LaneVectors v =
        (gather(velocityA) + gather(velocityB) + gather(velocityC)) / broadcast(3.0);
    const LaneVectors r =
        v - LaneVectors{broadcast(wind.x()), broadcast(wind.y()), broadcast(wind.z())};
    const Lanes rNorm = squareRoot(dot(r, r));
    const LaneVectors a = gather(cornerA);
    const LaneVectors normal = cross(gather(cornerB) - a, gather(cornerC) - a);
    const Lanes normalLength = squareRoot(dot(normal, normal));
    const Lanes area = broadcast(0.5) * normalLength;
    // The comparisons are shareFace's negated, so a NaN goes on as it does there.
    const LaneMask acts = firstLanes(count) & ~(rNorm < broadcast(kMinRelativeWindSpeed)) &
                          ~(area < broadcast(kMinFaceArea));
    const LaneVectors n = normal / normalLength;
    const Lanes scale =
        broadcast(-0.5) * broadcast(airDensity) * rNorm * rNorm * area * (dot(r, n) / rNorm);
    const LaneVectors share = (scale * n) / broadcast(3.0);
    for (int lane = 0; lane < count; ++lane) {
        FaceShare& out = shares[first + lane];
        out.acts = acts[lane] != 0;
        if (out.acts) {
            out.share = laneOf(share, lane);
        }
    }
}

void AerodynamicForce::prepare(std::size_t particleCount) {
    const auto n = static_cast<long long>(particleCount);
    for (const AeroFace& f : faces) {
        if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= n || f.b >= n || f.c >= n) {
            throw std::out_of_range("AerodynamicForce: face index outside the particle array");
        }
    }
    // Until the lists below are complete (an allocation may fail half-way).
    checkedParticleCount = kNotChecked;
    // Corners per particle, then each touched particle's first slot, then the faces in
    // order into their corners' slots: a counting sort that keeps face order.
    std::vector<std::size_t> slot(particleCount, 0);
    for (const AeroFace& f : faces) {
        for (int id : {f.a, f.b, f.c}) {
            ++slot[id];
        }
    }
    touched.clear();
    firstCorner.assign(1, 0);
    for (std::size_t id = 0; id < particleCount; ++id) {
        if (slot[id] > 0) {
            const std::size_t corners = slot[id];
            slot[id] = firstCorner.back();
            touched.push_back(static_cast<int>(id));
            firstCorner.push_back(firstCorner.back() + corners);
        }
    }
    faceOfCorner.resize(3 * faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k) {
        for (int id : {faces[k].a, faces[k].b, faces[k].c}) {
            faceOfCorner[slot[id]++] = static_cast<int>(k);
        }
    }
    shares.resize(faces.size());
    velocities.resize(particleCount);
    checkedParticleCount = particleCount;
}

}  // namespace Kavri
