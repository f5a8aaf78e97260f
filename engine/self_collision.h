#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/particle.h"
#include "engine/proximity_grid.h"
#include "engine/spatial_hash.h"

namespace Kavri {

// What every self-contact of a pass is made with.
struct SelfContactSettings {
    double thickness;
    double compliance;
    double staticFriction;
    double dynamicFriction;
};

// The contacts a pass solved, in order, each as (lower id, higher id).
using ContactLog = std::vector<std::pair<int, int>>;

// The self-collision pass of a step. `solvePlain` is the loop as defined: for each particle i
// in ascending order that can move, the hash (built at the start of the frame) is queried
// with i's current position, and each id above i in the answer that is not joined to i is
// made a contact and solved at once; an id answered twice is solved twice.
//
// `solve` solves the same contacts in the same order, to the bit, without querying the hash
// for every particle. It keeps a neighbour list: per particle, the particles not joined to it
// that lay within thickness + skin when the list was built. While no pair can have closed in
// by more than the skin since (judged from how far the particles moved), the list holds every
// pair that can be in contact, and it outlives passes and frames. Each pass first marks, in
// parallel, the particles whose list names one in contact; the serial loop visits only those
// and the ones a contact moved something near, and orders each one's contacts by the hash's
// scan of its cells as the query would.
class SelfCollision {
public:
    void solve(std::vector<Particle>& particles, const std::vector<std::vector<int>>& adjacency,
               const SpatialHash& hash, const SelfContactSettings& settings, double dt,
               ContactLog* log = nullptr);
    void solvePlain(std::vector<Particle>& particles,
                    const std::vector<std::vector<int>>& adjacency, const SpatialHash& hash,
                    const SelfContactSettings& settings, double dt, ContactLog* log = nullptr);

    // The joined pairs or the particles changed in a way the positions do not show: the next
    // pass builds the list afresh.
    void forgetCandidates() {
        listValid = false;
        joinedValid = false;
    }

    struct Counters {
        std::int64_t passes = 0;
        std::int64_t listBuilds = 0;
        std::int64_t buildsWithinPasses = 0;  // contacts pushed particles beyond the skin
        std::int64_t plainPasses = 0;         // thickness, positions or hash the list cannot serve
    };
    const Counters& counters() const { return passCounters; }

private:
    struct Near {
        int id;
        int bucket;
    };
    // The contacts of particle i from `from` on, as solvePlain.
    void plainFrom(std::vector<Particle>& particles, const std::vector<std::vector<int>>& adjacency,
                   const SpatialHash& hash, const SelfContactSettings& settings, double dt,
                   ContactLog* log, int from);
    // Makes the list serve the current positions (building it when needed) and marks the
    // particles from `from` on that have a candidate in contact. False when the positions
    // cannot be gridded: the list is then dropped.
    bool prepare(const std::vector<Particle>& particles,
                 const std::vector<std::vector<int>>& adjacency, double thickness, int from,
                 bool rebuild);
    bool build(const std::vector<Particle>& particles,
               const std::vector<std::vector<int>>& adjacency, double thickness);
    // Marks the particles from `from` on that can move and have a candidate above them in
    // contact, and with `measureMoves` gathers in `moves` how far all moved since the build.
    void sweep(const std::vector<Particle>& particles, double thickness, int from,
               bool measureMoves);
    // Particle `id` moved during the contacts of `current`: every later particle whose
    // contacts may have changed is marked, and the move is added to `moves`.
    void noteMove(const std::vector<Particle>& particles, int id, int current);
    // Whether the displacements since the build, gathered in `moves`, keep every pair that
    // can be in contact on the list.
    bool movesAllowed() const;

    // Extent of the displacements since the build: per axis the smallest and largest
    // component, the largest squared length and the largest absolute component.
    struct Moves {
        double lo[3];
        double hi[3];
        double maxSq;
        double maxAbs;
        void reset();
        void add(const Vector3d& d);
        void merge(const Moves& other);
    };

    // Copies the joined pairs side by side (the build reads them for every particle).
    void copyJoined(const std::vector<std::vector<int>>& adjacency);

    bool listValid = false;
    bool joinedValid = false;
    std::vector<int> joinedStart;
    std::vector<int> joinedIds;
    double builtThickness = 0.0;
    double skin = 0.0;
    Moves moves{};
    std::vector<Vector3d> builtPositions;
    // Per particle its candidates in ascending order, those above it from upperStart[i]:
    // candidates[candidateStart[i] .. candidateStart[i + 1]).
    std::vector<int> candidateStart;
    std::vector<int> upperStart;
    std::vector<int> candidates;
    std::vector<char> marked;                  // per particle: may have a contact now
    std::vector<std::vector<int>> chunkLists;  // build scratch, one list per chunk
    std::vector<int> chunkOffsets;             // build scratch: where each chunk's list goes
    std::vector<Moves> chunkMoves;             // sweep scratch: each chunk's extent
    std::vector<Near> nearNow;                 // the contacts of the particle at hand
    std::vector<int> neighborBuffer;           // query answers of the plain loop
    ProximityGrid grid;
    Counters passCounters;
};

}  // namespace Kavri
