/*
 * Appends bending and volume constraints after checking every particle index and every finite
 * value, so a throw leaves the solver unchanged. Each add marks the colouring stale, so the next
 * update rebuilds the batches.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/bending_constraint.h"
#include "engine/finite.h"
#include "engine/solver.h"
#include "engine/volume_constraint.h"

namespace Kavri {

void Solver::addBendingConstraint(int idA, int idB, int idC, int idD, double restAngle,
                                  double compliance) {
    for (int id : {idA, idB, idC, idD}) {
        requireParticle(id);
    }
    requireFinite(restAngle, "Solver::addBendingConstraint", "rest_angle");
    requireFinite(compliance, "Solver::addBendingConstraint", "compliance");
    constraints.push_back(
        std::make_unique<BendingConstraint>(idA, idB, idC, idD, restAngle, compliance));
    // Records the pairs A-B, B-C, A-D and B-D as neighbours; A-C and C-D are not linked here.
    addAdjacency(idA, idB);
    addAdjacency(idB, idC);
    addAdjacency(idA, idD);
    addAdjacency(idB, idD);
    graphValid = false;
}

double Solver::addVolumeConstraint(const std::vector<Triangle>& triangles,
                                   const std::vector<Particle>& particleList, double compliance) {
    // The surface is measured on the given list but solved on this solver's particles, so
    // every index must name a particle in both.
    for (const Triangle& t : triangles) {
        for (int id : {t.a, t.b, t.c}) {
            requireParticle(id);
        }
    }
    requireFinite(compliance, "Solver::addVolumeConstraint", "compliance");
    // The rest volume is measured on particleList, not on the solver's particles, and is returned
    // to the caller.
    auto constraint = std::make_unique<VolumeConstraint>(triangles, particleList, compliance);
    const double restVolume = constraint->getRestVolume();
    constraints.push_back(std::move(constraint));
    graphValid = false;
    return restVolume;
}

}  // namespace Kavri
