#pragma once

#include <cstdint>

namespace Kavri {

// A shot as 3-D packages count it: frame f lies at f / fps seconds, the shot runs from frame
// `start` to frame `end`, and `preroll` frames before `start` let a garment settle on the
// first pose. The physics keeps the substep length scenes have always had: their substep
// count is per 1/60 s, and the solver gets as many per frame as keep the substep no longer.
struct Shot {
    double fps = 24.0;
    std::int32_t start = 1;
    std::int32_t end = 1;
    std::int32_t preroll = 0;
    // The scene's substeps per 1/60 s, kept to be written back as the scene had them.
    int substepsPerSixtieth = 15;

    // Throws std::invalid_argument naming the field: fps not a finite number above zero, end
    // before start, a negative pre-roll, a first frame before the 32-bit range, or frame
    // times that are not finite.
    void requireValid() const;

    double timeOf(std::int32_t frame) const { return frame / fps; }
    std::int32_t firstFrame() const { return start - preroll; }
    // Animated colliders hold their pose at the shot's start through the pre-roll.
    double poseTime(double time) const;
    // The solver's time after an update from `time` of length `dt` that ends on frame
    // `frame`: that frame's time exactly when the sum lands within a millionth of a frame of
    // it (sums of 1/fps drift, and an archive sampled beside its sample blends two), else
    // the sum.
    double clockAfter(double time, double dt, std::int32_t frame) const;

    // ceil(perSixtieth x 60 / fps), taking a quotient that is whole but for rounding as
    // whole; counts of 0 or less stay as they are. Throws std::invalid_argument when no int
    // holds the count.
    int substepsPerFrame(int perSixtieth) const;
    // The smallest count per 1/60 s that gives at least `perFrame` substeps a frame.
    int substepsPerSixtiethFor(int perFrame) const;
};

}  // namespace Kavri
