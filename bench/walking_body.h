#pragma once

#include <array>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri::Bench {

// A person walking on the spot, about 1.8 m tall and facing +z: a torso with its neck, a
// head, two arms and two legs, each a closed mesh (12,000 vertices in all), skinned to bones
// that swing the legs at the hips and bend the knees, and swing the arms the other way at
// the shoulders and bend the elbows. Made from arithmetic only: the same vertices on every
// run.
class WalkingBody {
public:
    WalkingBody();

    // The vertices at rest (the pose at time 0) and the outward counter-clockwise triangles.
    const std::vector<Vector3d>& getRestVertices() const { return rest; }
    const std::vector<std::array<int, 3>>& getTriangles() const { return triangles; }
    // The vertices `time` seconds into the walk, as many as at rest, into `out` (resized).
    void pose(double time, std::vector<Vector3d>& out) const;

    // Where the shoulders meet the neck: its height, and the neck's largest half-width there.
    static constexpr double kNeckBase = 1.50;
    static constexpr double kNeckHalfWidth = 0.07;

private:
    // A limb's vertices follow its upper bone, which turns at the limb's top joint, by
    // `upper` of their weight, and the lower bone, which turns further at the middle joint,
    // by `lower` of it (included in `upper`); the rest of the weight stays still.
    struct Skin {
        int limb = -1;  // -1 for the still parts
        double upper = 0.0;
        double lower = 0.0;
    };

    // Appends a closed surface of rings (one per height, from the top down) with a pole above
    // the first and below the last.
    void addClosedBand(const std::vector<double>& heights, const std::vector<double>& rx,
                       const std::vector<double>& rz, int segments, double top, double bottom,
                       const Vector3d& centre, int limb);

    std::vector<Vector3d> rest;
    std::vector<std::array<int, 3>> triangles;
    std::vector<Skin> skins;
};

}  // namespace Kavri::Bench
