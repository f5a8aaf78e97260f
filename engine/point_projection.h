#pragma once

#include "engine/constraint.h"

namespace Kavri {

// XPBD projection of one particle toward a point, keeping it restLength away: the solve of
// pins (rest length 0) and attachments. A particle on the point, or one that cannot move
// and gives nothing, is left alone.
inline void projectTowardPoint(Particle& p, const Vector3d& point, double restLength,
                               double compliance, double dt, double& lambda) {
    const Vector3d d = p.position - point;
    const double dist = d.norm();
    if (dist < kCoincidentDistance) {
        return;
    }
    const double w = p.inverseMass;
    const double alphaTilde = compliance / (dt * dt);
    if (w + alphaTilde < kImmovableWeight) {
        return;
    }
    const double dLambda = (-(dist - restLength) - alphaTilde * lambda) / (w + alphaTilde);
    lambda += dLambda;
    p.setPosition(p.position + w * dLambda * d / dist);
}

}  // namespace Kavri
