/*
 * Implements gravity and a gusting aerodynamic drag on triangle faces, both added to the
 * particles' force accumulators. Drag splits the faces into the static blocks each OpenMP thread
 * runs. markSharedFaces flags the faces that touch a particle also reached from another thread's
 * block; those faces add with atomics and the rest add plainly. The flags are rebuilt only when
 * the thread count changes, and face indices are checked only when the particle count changes.
 */
#include <cmath>
#include <stdexcept>

#include <omp.h>

#include "engine/finite.h"
#include "engine/force.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// What Particle::addForce adds, without the atomic operations, for a particle no other
// thread touches meanwhile: each component gets the same product added, so the sum is the
// same to the bit.
void addForceAlone(Particle& p, const Vector3d& f) {
    // Scales by inverse mass, so a particle whose inverse mass is zero gains nothing.
    p.force += f * p.inverseMass;
}

}  // namespace

GravityForce::GravityForce(const Vector3d& gravity)
    : gravity(checkedFinite(gravity, "GravityForce", "gravity")) {}

void GravityForce::setGravity(const Vector3d& g) {
    requireFinite(g, "GravityForce::setGravity", "gravity");
    gravity = g;
}

AerodynamicForce::AerodynamicForce(const std::vector<AeroFace>& faces, const Vector3d& windVelocity,
                                   double airDensity)
    : faces(faces), windVelocity(windVelocity), airDensity(airDensity) {
    // Only wind and density are checked here; face indices are checked in apply, against the
    // particle array actually passed.
    requireFinite(windVelocity, "AerodynamicForce", "wind_velocity");
    requireFinite(airDensity, "AerodynamicForce", "air_density");
}

void GravityForce::apply(std::vector<Particle>& particles, double) {
    const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        // Each particle is visited once, by one thread.
        if (particles[i].inverseMass != 0.0) {
            addForceAlone(particles[i], gravity);
        }
    }
}

void AerodynamicForce::apply(std::vector<Particle>& particles, double dt) {
    // A step below 1e-6 adds no force and leaves the gust clock where it is.
    if (dt < 1e-6) {
        return;
    }
    // The faces never change, so one check per particle count is enough.
    if (checkedParticleCount != particles.size()) {
        // The comparison is done in long long, so a negative index and one past the array end are
        // both caught.
        const auto n = static_cast<long long>(particles.size());
        for (const AeroFace& f : faces) {
            if (f.a < 0 || f.b < 0 || f.c < 0 || f.a >= n || f.b >= n || f.c >= n) {
                throw std::out_of_range("AerodynamicForce: face index outside the particle array");
            }
        }
        checkedParticleCount = particles.size();
    }
    time += dt;
    // The gust factor lies between 1 and 2, since sin spans -1 to 1. For example, at time 0 it is
    // 0.5 * 0 + 0.5 + 1 = 1.5.
    const double gust = (0.5 * std::sin(5.0 * time) + 0.5) + 1.0;
    const Vector3d wind = windVelocity * gust;
    const int count = static_cast<int>(faces.size());
#pragma omp parallel if (count >= kMinParallelItems)
    {
        const int threads = omp_get_num_threads();
#pragma omp single
        // Only one thread rebuilds the flags. The implicit barrier at the end of single keeps the
        // other threads from reading faceShared before the rebuild is done.
        if (threads != sharedForThreads) {
            markSharedFaces(threads, particles.size());
        }
        // A face whose particles no other thread touches adds plainly, in face order as
        // before; only faces on the borders between the threads' blocks need atomics.
        const StaticBlock block = staticBlock(count, omp_get_thread_num(), threads);
        for (int k = block.begin; k < block.end; ++k) {
            const AeroFace& f = faces[k];
            Particle& a = particles[f.a];
            Particle& b = particles[f.b];
            Particle& c = particles[f.c];
            const Vector3d v = (a.getVelocity(dt) + b.getVelocity(dt) + c.getVelocity(dt)) / 3.0;
            const Vector3d r = v - wind;
            const double rNorm = r.norm();
            if (rNorm < 1e-4) {
                continue;
            }
            // The cross product's length is twice the triangle's area, and its direction gives the
            // face normal for the a, b, c winding.
            const Vector3d normal = (b.position - a.position).cross(c.position - a.position);
            const double normalLength = normal.norm();
            const double area = 0.5 * normalLength;
            if (area < 1e-6) {
                continue;
            }
            const Vector3d n = normal / normalLength;
            // The force is -0.5 * density * |r|^2 * area * cos(angle between r and n), along n.
            // For example, density 1.2, |r| 2, area 0.5 and r along n give a force of -1.2 along
            // n, which is 0.4 per corner.
            const Vector3d force =
                -0.5 * airDensity * rNorm * rNorm * area * (r.dot(n) / rNorm) * n;
            const Vector3d share = force / 3.0;
            for (Particle* p : {&a, &b, &c}) {
                if (faceShared[k]) {
                    p->addForce(share);
                } else {
                    addForceAlone(*p, share);
                }
            }
        }
    }
}

// Replays every thread's block of faces. owner holds the single thread that has touched a particle
// so far, or kSeveral once a second thread touches it.
void AerodynamicForce::markSharedFaces(int threads, std::size_t particleCount) {
    constexpr int kNone = -1;
    constexpr int kSeveral = -2;
    std::vector<int> owner(particleCount, kNone);
    const int count = static_cast<int>(faces.size());
    for (int t = 0; t < threads; ++t) {
        const StaticBlock block = staticBlock(count, t, threads);
        for (int k = block.begin; k < block.end; ++k) {
            for (int id : {faces[k].a, faces[k].b, faces[k].c}) {
                // Suppose thread 0 and then thread 1 touch a particle: its owner goes kNone, then
                // 0, then kSeveral. Repeated visits by thread 0 alone keep it at 0.
                owner[id] = owner[id] == kNone || owner[id] == t ? t : kSeveral;
            }
        }
    }
    faceShared.resize(faces.size());
    for (int k = 0; k < count; ++k) {
        const AeroFace& f = faces[k];
        // A face is shared if any one of its corners is reached by more than one thread.
        faceShared[k] = owner[f.a] == kSeveral || owner[f.b] == kSeveral || owner[f.c] == kSeveral;
    }
    sharedForThreads = threads;
}

}  // namespace Kavri
