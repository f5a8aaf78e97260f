#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/attachment_constraint.h"
#include "engine/collider.h"
#include "engine/constraint.h"
#include "engine/constraint_graph.h"
#include "engine/particle.h"
#include "engine/pin_constraint.h"
#include "engine/records.h"
#include "engine/spatial_hash.h"

namespace Kavri {

class BatchSchedule;
class World;

// Owns the simulated state (particles by value, constraints, pins and attachments uniquely)
// and steps it. Every operation that takes a particle index checks it first and throws
// std::out_of_range, changing nothing, when it lies outside the particle array; one given a
// compliance, rest value or position that is not finite throws std::invalid_argument.
class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    int addParticle(const Particle& particle);
    const std::vector<Particle>& getParticles() const { return particles; }

    void addDistanceConstraint(int idA, int idB, double compliance);
    void addStitch(int idA, int idB, double compliance);
    void addBendingConstraint(int idA, int idB, int idC, int idD, double restAngle,
                              double compliance);
    double addVolumeConstraint(const std::vector<Triangle>& triangles,
                               const std::vector<Particle>& particles, double compliance);
    void addPin(int particleId, const Vector3d& targetPosition, double compliance);
    void removePin(int particleId);
    void addAttachment(int particleId, std::shared_ptr<Collider> collider, int targetVertexId,
                       double compliance, double restLength);
    void addAttachmentLocal(int particleId, std::shared_ptr<Collider> collider,
                            const Vector3d& localAnchor, double compliance, double restLength);
    void addAttach(int particleId, std::shared_ptr<Collider> collider, const Vector3d& localAnchor,
                   double compliance, double restLength);
    void removeAttachment(int particleId);
    void removeAttach(int particleId);
    void addAdjacency(int a, int b);
    void addMassToParticle(int index, double mass);
    void setParticleInverseMass(int index, double inverseMass);

    void clear();
    void softReset();

    // The sizes of the arrays that builders append to, and whether the colouring was
    // current: what rollBackTo returns the solver to when a build fails part-way.
    struct BuildMark {
        std::size_t particles;
        std::size_t constraints;
        bool graphValid;
    };
    BuildMark buildMark() const { return {particles.size(), constraints.size(), graphValid}; }
    // Drops every particle and constraint added since the mark, with the adjacency of the
    // dropped particles and every link to them, and releases the room a build reserved.
    void rollBackTo(const BuildMark& mark) noexcept;

    void setSubsteps(int n) { substeps = n; }
    void setIterations(int n) { iterations = n; }
    int getSubsteps() const { return substeps; }
    int getIterations() const { return iterations; }
    int getFrame() const { return frame; }
    double getTime() const { return time; }
    // Puts the clock at `frame` and `time` (a scene's shot starts it on its pre-roll); the
    // time must be finite (std::invalid_argument).
    void setClock(std::int32_t frame, double time);
    // Must be finite (std::invalid_argument).
    void setCollisionCompliance(double c);

    void buildGraph(std::uint32_t seed);
    void invalidateGraph() { graphValid = false; }

    // One frame of length dt; dt must be a finite number above zero (std::invalid_argument).
    // The time after it is the sum, or with the world's shot the frame's own time when the sum
    // lands on it (see Shot::clockAfter).
    // update, step, resetLambdas and solveBatches first bring the batch walk up to date with
    // batches and constraints as they are now, edited by hand or not; a batch naming no
    // constraint throws std::out_of_range before anything moves.
    void update(World& world, double dt);
    // One substep, as update runs it; the multipliers are in the constraints afterwards.
    void step(World& world, double dt);
    // Zeroes every constraint's multiplier, where it lives during a solve, and those of the
    // pins and attachments.
    void resetLambdas();
    // Copies the multipliers that the batch entries hold during a solve back into their
    // constraints; update and step end with it, a hand-made step loop must too.
    void storeLambdas();
    void applyForces(World& world, double dt);
    void predictPositions(double dt);
    void solveConstraints(double dt);  // solveBatches, then solvePinsAndAttachments
    // Leaves the multipliers of plain distance constraints and hinges in the batch entries
    // until storeLambdas().
    void solveBatches(double dt);
    void solvePinsAndAttachments(double dt);
    // One pass of particle-particle contacts (see SelfCollision).
    void solveSelfCollisions(double dt, double thickness);

    // How the batch walk is ordered between threads; planned with the batches.
    const BatchSchedule& getBatchSchedule() const;

    // Throws std::out_of_range unless index names an existing particle.
    void requireParticle(int index) const;

    std::vector<Particle> particles;
    std::vector<std::unique_ptr<Constraint>> constraints;
    std::vector<std::vector<int>> adjacency;
    std::vector<Vector3d> restPositions;
    // The documented defaults; scenes and presets that leave a setting out rely on them.
    SpatialHash spatialHash{10007, 0.08};
    // Kept with its contents like the hash; the self-collision pass holds its own answers.
    std::vector<int> neighborBuffer;
    int substeps = 15;
    int iterations = 2;
    double collisionCompliance = 1e-9;
    double staticFriction = 0.3;
    double dynamicFriction = 0.3;
    ConstraintGraph graph;
    std::vector<std::vector<int>> batches;
    bool graphValid = false;
    std::int32_t frame = 0;
    double time = 0.0;
    std::vector<std::unique_ptr<PinConstraint>> pins;
    std::vector<std::unique_ptr<AttachmentConstraint>> attachments;

private:
    // The flat walk of the batches, its schedule and the self-collision pass (see
    // solver_internals.h). What they derive from batches and constraints is checked against
    // them once per update, step or hand-called solve, and rebuilt when anything differs.
    struct Internals;
    // Makes the flat entries match batches and constraints; throws std::out_of_range, changing
    // nothing, when a batch names a constraint that does not exist.
    void syncBatchEntries();
    bool batchEntriesMatch() const;
    void buildBatchEntries();
    void loadLambdas();
    void zeroLambdas();
    // Zeroes the multipliers held in constraint objects, pins' and attachments' included; the
    // flat entries' are left to the caller.
    void zeroObjectLambdas();
    // storeLambdas, shared between threads or not (only the latter cannot throw).
    void copyLambdasHome(bool inParallel);
    // The walk of the batches with entries known to match. With zeroFirst, each flat entry's
    // multiplier is zeroed just before its solve.
    void walkBatches(double dt, bool zeroFirst = false);
    // One substep of update; the multipliers of flat entries stay in the entries.
    void substep(World& world, double dt);
    // Orders each batch's entries that share no particle by stretch of the particle range,
    // kind and lowest particle. Gives each entry's lowest particle (0 when unknown).
    std::vector<int> orderWalk();
    // Plans the order of the batch walk's chunks between threads, from what orderWalk gave;
    // see BatchSchedule.
    void planBatchSchedule(const std::vector<int>& lowestOf);
    std::unique_ptr<Internals> internals;
};

}  // namespace Kavri
