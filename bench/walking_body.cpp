#include "bench/walking_body.h"

#include <algorithm>
#include <cmath>

namespace Kavri::Bench {

namespace {

// Profiles: heights from the top down and the half-widths there, in metres. Each part's
// top or end hides inside the part it joins, so the surfaces overlap rather than meet.
const std::vector<double> kTorsoY = {1.62, 1.56, 1.50, 1.47, 1.44, 1.38,
                                     1.25, 1.10, 1.00, 0.92, 0.84, 0.80};
const std::vector<double> kTorsoX = {0.05,  0.055, 0.07, 0.14, 0.19, 0.19,
                                     0.165, 0.14,  0.16, 0.17, 0.14, 0.08};
const std::vector<double> kTorsoZ = {0.05, 0.055, 0.06, 0.09, 0.11, 0.12,
                                     0.11, 0.10,  0.11, 0.11, 0.10, 0.07};
constexpr double kTorsoTop = 1.635, kTorsoBottom = 0.79;
constexpr int kTorsoRings = 72, kTorsoSegments = 64;

const Vector3d kHeadCentre(0.0, 1.70, 0.01);
const Vector3d kHeadRadii(0.085, 0.11, 0.10);
constexpr int kHeadRings = 30, kHeadSegments = 40;

constexpr int kLimbRings = 56, kLimbSegments = 28;
const std::vector<double> kArmY = {1.47, 1.30, 1.15, 0.88, 0.78};
const std::vector<double> kArmR = {0.055, 0.048, 0.040, 0.035, 0.030};
constexpr double kArmX = 0.225;
const std::vector<double> kLegY = {0.98, 0.80, 0.52, 0.44, 0.20, 0.05};
const std::vector<double> kLegR = {0.08, 0.075, 0.05, 0.052, 0.04, 0.035};
constexpr double kLegX = 0.09;
// How far beyond each end of a limb's last ring its pole lies.
constexpr double kPoleGap = 0.01;

// A limb's joints: the top one (hip, shoulder) and the middle one (knee, elbow), their
// heights and how far around each the weight blends from one bone to the next.
struct Joints {
    double top, topBlend, middle, middleBlend;
};
constexpr Joints kLegJoints{0.90, 0.06, 0.48, 0.06};
constexpr Joints kArmJoints{1.42, 0.06, 1.12, 0.05};
enum Limb { kLeftLeg, kRightLeg, kLeftArm, kRightArm, kLimbCount };

// The walk: one stride (a step with each leg) takes this long; the swings' and bends'
// largest angles.
constexpr double kStride = 1.1;
constexpr double kDegree = EIGEN_PI / 180.0;
constexpr double kHipSwing = 25.0 * kDegree, kKneeBend = 40.0 * kDegree;
constexpr double kArmSwing = 18.0 * kDegree, kElbowBend = 25.0 * kDegree;

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Linear interpolation in a table of heights from the top down.
double profileAt(const std::vector<double>& heights, const std::vector<double>& values, double y) {
    for (std::size_t i = 1; i < heights.size(); ++i) {
        if (y >= heights[i]) {
            const double t = (heights[i - 1] - y) / (heights[i - 1] - heights[i]);
            return values[i - 1] + t * (values[i] - values[i - 1]);
        }
    }
    return values.back();
}

std::vector<double> evenHeights(double top, double bottom, int count) {
    std::vector<double> heights(count);
    for (int i = 0; i < count; ++i) {
        heights[i] = top + (bottom - top) * i / (count - 1);
    }
    return heights;
}

std::vector<double> profile(const std::vector<double>& tableY, const std::vector<double>& values,
                            const std::vector<double>& heights) {
    std::vector<double> out;
    for (double y : heights) {
        out.push_back(profileAt(tableY, values, y));
    }
    return out;
}

// A turn about the x axis through height y, z = 0: a positive angle takes what lies below
// the axis towards -z (back).
struct TurnAboutX {
    double y = 0.0, c = 1.0, s = 0.0;

    TurnAboutX() = default;
    TurnAboutX(double height, double angle) : y(height), c(std::cos(angle)), s(std::sin(angle)) {}

    Vector3d operator()(const Vector3d& p) const {
        const double dy = p.y() - y;
        return {p.x(), y + dy * c - p.z() * s, dy * s + p.z() * c};
    }
};

}  // namespace

WalkingBody::WalkingBody() {
    const std::vector<double> torso = evenHeights(kTorsoY.front(), kTorsoY.back(), kTorsoRings);
    addClosedBand(torso, profile(kTorsoY, kTorsoX, torso), profile(kTorsoY, kTorsoZ, torso),
                  kTorsoSegments, kTorsoTop, kTorsoBottom, Vector3d::Zero(), -1);

    std::vector<double> head, headX, headZ;
    for (int k = 1; k <= kHeadRings; ++k) {
        const double polar = EIGEN_PI * k / (kHeadRings + 1);
        head.push_back(kHeadCentre.y() + kHeadRadii.y() * std::cos(polar));
        headX.push_back(kHeadRadii.x() * std::sin(polar));
        headZ.push_back(kHeadRadii.z() * std::sin(polar));
    }
    addClosedBand(head, headX, headZ, kHeadSegments, kHeadCentre.y() + kHeadRadii.y(),
                  kHeadCentre.y() - kHeadRadii.y(), Vector3d(0.0, 0.0, kHeadCentre.z()), -1);

    const std::vector<double> arm = evenHeights(kArmY.front(), kArmY.back(), kLimbRings);
    const std::vector<double> armR = profile(kArmY, kArmR, arm);
    const std::vector<double> leg = evenHeights(kLegY.front(), kLegY.back(), kLimbRings);
    const std::vector<double> legR = profile(kLegY, kLegR, leg);
    for (int side : {1, -1}) {
        addClosedBand(leg, legR, legR, kLimbSegments, leg.front() + kPoleGap, leg.back() - kPoleGap,
                      Vector3d(side * kLegX, 0.0, 0.0), side > 0 ? kLeftLeg : kRightLeg);
        addClosedBand(arm, armR, armR, kLimbSegments, arm.front() + kPoleGap, arm.back() - kPoleGap,
                      Vector3d(side * kArmX, 0.0, 0.0), side > 0 ? kLeftArm : kRightArm);
    }
}

void WalkingBody::addClosedBand(const std::vector<double>& heights, const std::vector<double>& rx,
                                const std::vector<double>& rz, int segments, double top,
                                double bottom, const Vector3d& centre, int limb) {
    const int base = static_cast<int>(rest.size());
    const int rings = static_cast<int>(heights.size());
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const double angle = 2.0 * EIGEN_PI * j / segments;
            rest.emplace_back(centre.x() + rx[i] * std::cos(angle), heights[i],
                              centre.z() + rz[i] * std::sin(angle));
        }
    }
    // j runs from +x towards +z and ring i + 1 is lower: a-b-d and a-d-c face outward.
    for (int i = 0; i + 1 < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const int a = base + i * segments + j;
            const int b = base + i * segments + (j + 1) % segments;
            const int c = a + segments;
            const int d = b + segments;
            triangles.push_back({a, b, d});
            triangles.push_back({a, d, c});
        }
    }
    const int topPole = static_cast<int>(rest.size());
    const int bottomPole = topPole + 1;
    rest.emplace_back(centre.x(), top, centre.z());
    rest.emplace_back(centre.x(), bottom, centre.z());
    const int last = base + (rings - 1) * segments;
    for (int j = 0; j < segments; ++j) {
        const int k = (j + 1) % segments;
        triangles.push_back({topPole, base + k, base + j});
        triangles.push_back({bottomPole, last + j, last + k});
    }

    const bool leg = limb == kLeftLeg || limb == kRightLeg;
    const Joints& joints = leg ? kLegJoints : kArmJoints;
    for (int v = base; v < static_cast<int>(rest.size()); ++v) {
        Skin skin;
        if (limb >= 0) {
            const double y = rest[v].y();
            skin.limb = limb;
            skin.upper = smoothstep((joints.top + joints.topBlend - y) / joints.topBlend);
            skin.lower =
                smoothstep((joints.middle + joints.middleBlend - y) / (2.0 * joints.middleBlend));
        }
        skins.push_back(skin);
    }
}

void WalkingBody::pose(double time, std::vector<Vector3d>& out) const {
    const double swing = std::sin(2.0 * EIGEN_PI * time / kStride);
    const double forward = std::max(swing, 0.0) * std::max(swing, 0.0);
    const double back = std::max(-swing, 0.0) * std::max(-swing, 0.0);
    // Upper and lower bone angles per limb; a negative angle swings forward (+z). Each arm
    // swings against the leg on its side, and a limb bends while it swings forward.
    const std::array<std::array<double, 2>, kLimbCount> angles = {{
        {-kHipSwing * swing, kKneeBend * forward},
        {kHipSwing * swing, kKneeBend * back},
        {kArmSwing * swing, -kElbowBend * back},
        {-kArmSwing * swing, -kElbowBend * forward},
    }};
    // Each limb's bones: the upper one turns at the top joint, the lower one further at the
    // middle joint.
    std::array<std::array<TurnAboutX, 2>, kLimbCount> turns;
    for (int limb = 0; limb < kLimbCount; ++limb) {
        const Joints& joints = limb == kLeftLeg || limb == kRightLeg ? kLegJoints : kArmJoints;
        turns[limb] = {TurnAboutX(joints.top, angles[limb][0]),
                       TurnAboutX(joints.middle, angles[limb][1])};
    }
    out.resize(rest.size());
    for (std::size_t v = 0; v < rest.size(); ++v) {
        const Skin& skin = skins[v];
        const Vector3d& p = rest[v];
        if (skin.limb < 0 || skin.upper == 0.0) {
            out[v] = p;
            continue;
        }
        const auto& [upper, lower] = turns[skin.limb];
        const Vector3d onUpper = upper(p);
        const Vector3d onLower = upper(lower(p));
        out[v] =
            (1.0 - skin.upper) * p + (skin.upper - skin.lower) * onUpper + skin.lower * onLower;
    }
}

}  // namespace Kavri::Bench
