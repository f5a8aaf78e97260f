#include "engine/volume_constraint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Kavri {

namespace {

// The solve ends without effect when the volume is within this relative error of the rest
// volume; a particle whose gradient has no component above kMinVolumeGradient stays put.
constexpr double kVolumeAtRest = 1e-6;
constexpr double kMinVolumeGradient = 1e-12;

}  // namespace

VolumeConstraint::VolumeConstraint(const std::vector<Triangle>& triangles,
                                   const std::vector<Particle>& particles, double compliance)
    : Constraint(compliance), triangles(triangles), restVolume(0.0) {
    for (const Triangle& t : triangles) {
        for (int id : {t.a, t.b, t.c}) {
            if (id < 0 || id >= static_cast<int>(particles.size())) {
                throw std::out_of_range("VolumeConstraint: triangle index " + std::to_string(id) +
                                        " is outside the particle list (size " +
                                        std::to_string(particles.size()) + ")");
            }
            vertices.push_back(id);
        }
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    auto slot = [&](int id) {
        return static_cast<int>(std::lower_bound(vertices.begin(), vertices.end(), id) -
                                vertices.begin());
    };
    corners.reserve(triangles.size());
    for (const Triangle& t : triangles) {
        corners.push_back({slot(t.a), slot(t.b), slot(t.c)});
    }
    gradient.resize(vertices.size());
    restVolume = computeVolume(particles);
}

double VolumeConstraint::signedVolumeTimesSix(const std::vector<Particle>& particles) const {
    double sum = 0.0;
    for (const Triangle& t : triangles) {
        sum += particles[t.a].position.dot(particles[t.b].position.cross(particles[t.c].position));
    }
    return sum;
}

double VolumeConstraint::computeVolume(const std::vector<Particle>& particles) const {
    return std::abs(signedVolumeTimesSix(particles)) / 6.0;
}

void VolumeConstraint::solve(std::vector<Particle>& particles, double dt) {
    if (restVolume == 0.0 || vertices.back() >= static_cast<int>(particles.size())) {
        return;
    }
    const double signedSum = signedVolumeTimesSix(particles);
    const double c = std::abs(signedSum) / 6.0 / restVolume - 1.0;
    if (std::abs(c) < kVolumeAtRest) {
        return;
    }

    // Gradient of C itself: the signed volume's gradient, divided by the rest volume because C
    // is relative, and turned by the surface's orientation because C takes the absolute
    // value. With the plain volume gradient a projection overshoots by 1 / restVolume (a
    // 0.3 m cube overshoots 37 times and explodes), and an inward-wound surface is pushed the
    // wrong way.
    const double scale = (signedSum < 0.0 ? -1.0 : 1.0) / restVolume;
    std::fill(gradient.begin(), gradient.end(), Vector3d::Zero());
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const Vector3d& xa = particles[triangles[k].a].position;
        const Vector3d& xb = particles[triangles[k].b].position;
        const Vector3d& xc = particles[triangles[k].c].position;
        gradient[corners[k][0]] += xb.cross(xc) / 6.0;
        gradient[corners[k][1]] += xc.cross(xa) / 6.0;
        gradient[corners[k][2]] += xa.cross(xb) / 6.0;
    }
    for (Vector3d& g : gradient) {
        g *= scale;
    }

    double weighted = 0.0;
    for (std::size_t s = 0; s < vertices.size(); ++s) {
        weighted += particles[vertices[s]].inverseMass * gradient[s].squaredNorm();
    }
    const double alphaTilde = compliance / (dt * dt);
    const double denominator = alphaTilde + weighted;
    if (denominator == 0.0) {
        // Nothing can move and nothing gives: dividing would turn every position into NaN.
        return;
    }
    const double dLambda = (-c - alphaTilde * lambda) / denominator;
    lambda += dLambda;

    for (std::size_t s = 0; s < vertices.size(); ++s) {
        if (gradient[s].cwiseAbs().maxCoeff() > kMinVolumeGradient) {
            Particle& p = particles[vertices[s]];
            p.setPosition(p.position + p.inverseMass * dLambda * gradient[s]);
        }
    }
}

}  // namespace Kavri
