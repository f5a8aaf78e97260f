#include <cmath>
#include <stdexcept>

#include <omp.h>

#include "engine/force.h"
#include "engine/parallel.h"

namespace Kavri {

namespace {

// What Particle::addForce adds, without the atomic operations, for a particle no other
// thread touches meanwhile: each component gets the same product added, so the sum is the
// same to the bit.
void addForceAlone(Particle& p, const Vector3d& f) {
    p.force += f * p.inverseMass;
}

}  // namespace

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
    if (dt < 1e-6) {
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
    }
    time += dt;
    const double gust = (0.5 * std::sin(5.0 * time) + 0.5) + 1.0;
    const Vector3d wind = windVelocity * gust;
    const int count = static_cast<int>(faces.size());
#pragma omp parallel if (count >= kMinParallelItems)
    {
        // Faces of different threads share particles; a thread alone shares nothing.
        const bool shared = omp_get_num_threads() > 1;
#pragma omp for schedule(static)
        for (int k = 0; k < count; ++k) {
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
            const Vector3d normal = (b.position - a.position).cross(c.position - a.position);
            const double normalLength = normal.norm();
            const double area = 0.5 * normalLength;
            if (area < 1e-6) {
                continue;
            }
            const Vector3d n = normal / normalLength;
            const Vector3d force =
                -0.5 * airDensity * rNorm * rNorm * area * (r.dot(n) / rNorm) * n;
            const Vector3d share = force / 3.0;
            for (Particle* p : {&a, &b, &c}) {
                if (shared) {
                    p->addForce(share);
                } else {
                    addForceAlone(*p, share);
                }
            }
        }
    }
}

}  // namespace Kavri
