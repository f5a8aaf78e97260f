#pragma once

// Four doubles at once, for loops whose items are independent: each lane runs the very
// IEEE operations of the scalar code in the same order (square roots and divisions are
// exact in every lane), so a loop run four items at a time gives the bits of the plain loop.
//
// On x86 every function that touches the vector types is compiled for AVX, and may only
// run once vectorLanesAvailable() said yes. Nothing here may contract a product and a sum
// into one rounding, and AVX alone has no such instruction. Elsewhere the lanes are never
// used; the code only has to compile.

#include <cmath>

#include "engine/vector_types.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAVRI_X86_LANES 1
#define KAVRI_LANES __attribute__((target("avx")))
#else
#define KAVRI_X86_LANES 0
#define KAVRI_LANES
#endif

namespace Kavri::lanes {

inline constexpr int kLaneCount = 4;

// Whether this processor has the vector instructions the lanes need (checked once).
inline bool vectorLanesAvailable() {
#if KAVRI_X86_LANES
    static const bool available = __builtin_cpu_supports("avx");
    return available;
#else
    return false;
#endif
}

// Four doubles, one per lane, and a lane mask (all bits set in a lane that is on). The
// operators are the element-wise IEEE operations of the scalar code.
using Lanes = double __attribute__((vector_size(32)));
using LaneMask = long __attribute__((vector_size(32)));
static_assert(sizeof(Lanes) / sizeof(double) == kLaneCount);

struct LaneVectors {
    Lanes x, y, z;
};

KAVRI_LANES inline Lanes broadcast(double v) {
    return Lanes{v, v, v, v};
}

KAVRI_LANES inline Lanes squareRoot(Lanes v) {
#if KAVRI_X86_LANES
    return _mm256_sqrt_pd(v);
#else
    return Lanes{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

KAVRI_LANES inline Lanes magnitude(Lanes v) {
#if KAVRI_X86_LANES
    return _mm256_andnot_pd(broadcast(-0.0), v);
#else
    return Lanes{std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])};
#endif
}

// Lanes 0 .. count - 1 on; the rest repeat lane 0's item only to be switched off.
KAVRI_LANES inline LaneMask firstLanes(int count) {
    const LaneMask index{0, 1, 2, 3};
    return index < LaneMask{count, count, count, count};
}

KAVRI_LANES inline bool anyOn(LaneMask mask) {
#if KAVRI_X86_LANES
    return _mm256_movemask_pd(reinterpret_cast<Lanes>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// The vectors at four addresses, one per lane.
KAVRI_LANES inline LaneVectors gather(const Vector3d* const (&at)[kLaneCount]) {
    return {Lanes{at[0]->x(), at[1]->x(), at[2]->x(), at[3]->x()},
            Lanes{at[0]->y(), at[1]->y(), at[2]->y(), at[3]->y()},
            Lanes{at[0]->z(), at[1]->z(), at[2]->z(), at[3]->z()}};
}

KAVRI_LANES inline Vector3d laneOf(const LaneVectors& v, int lane) {
    return Vector3d(v.x[lane], v.y[lane], v.z[lane]);
}

KAVRI_LANES inline LaneVectors operator-(const LaneVectors& a, const LaneVectors& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

KAVRI_LANES inline LaneVectors operator+(const LaneVectors& a, const LaneVectors& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KAVRI_LANES inline LaneVectors operator*(Lanes s, const LaneVectors& v) {
    return {s * v.x, s * v.y, s * v.z};
}

KAVRI_LANES inline LaneVectors operator/(const LaneVectors& v, Lanes s) {
    return {v.x / s, v.y / s, v.z / s};
}

// The sums in the order the scalar code adds a vector's components: (x + y) + z.
KAVRI_LANES inline Lanes dot(const LaneVectors& a, const LaneVectors& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

KAVRI_LANES inline LaneVectors cross(const LaneVectors& a, const LaneVectors& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace Kavri::lanes
