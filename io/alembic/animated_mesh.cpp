/*
 * Turns one mesh's stored points into world positions at a time, reading them straight from the
 * mapped archive. placementAt pairs the world matrix of the transform tracks above the mesh with a
 * pointer to the point sample nearest the time. Placement::place then maps one vertex through that
 * matrix. sampleAt, sample and positions all go through placementAt, and positions blends two
 * placements. The vector overloads size a Vector3d per vertex and hand its storage to the span
 * overloads as 3 * vertices doubles; velocities reads its own stored samples without any
 * transform.
 */
#include "io/alembic/animated_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Kavri {

AnimatedMesh::AnimatedMesh(std::shared_ptr<const Alembic::OgawaReader> file, std::string meshPath,
                           Alembic::PropertyNode points, Alembic::SampleTimes pointTimes,
                           std::vector<Alembic::XformTrack> xforms, std::vector<Triangle> faces,
                           std::size_t vertices, std::vector<double> sampleTimes,
                           MeshAttributes attributes)
    : file(std::move(file)),
      meshPath(std::move(meshPath)),
      points(std::move(points)),
      pointTimes(std::move(pointTimes)),
      xforms(std::move(xforms)),
      faces(std::move(faces)),
      vertices(vertices),
      sampleTimes(std::move(sampleTimes)),
      attributes(std::move(attributes)) {}

void AnimatedMesh::checkOutput(std::span<double> out) const {
    if (out.size() != 3 * vertices) {
        // A span sized for a different vertex count is refused before any write, so the writes
        // below never pass its end.
        throw std::invalid_argument("the output for " + meshPath + " holds " +
                                    std::to_string(out.size()) + " values, not " +
                                    std::to_string(3 * vertices));
    }
}

AnimatedMesh::Placement AnimatedMesh::placementAt(double t) const {
    // W = M(parent) * M(grandparent) * ..., up to a transform that does not inherit.
    Placement placement{Eigen::Matrix4d::Identity(), nullptr};
    // Tracks run nearest first, so a point multiplied on the left by the product meets its own
    // transform first.
    for (const Alembic::XformTrack& xform : xforms) {
        bool inherits = true;
        placement.world = placement.world * xform.matrixAt(t, inherits);
        // A track that does not inherit is still multiplied in; only the tracks above it are
        // dropped.
        if (!inherits) {
            break;
        }
    }
    // The points have their own sample times, so the time is turned into the index of their
    // nearest stored sample, not an index of sampleTimes.
    const std::uint32_t index = pointTimes.nearIndex(t, points.sampleCount);
    const Alembic::ByteView bytes = file->data(points.sampleRef(index));
    // A sample's data block begins with its 16-byte key and the float32 positions follow it; an
    // empty block gives no points pointer.
    placement.points = bytes.size == 0 ? nullptr : bytes.bytes + Alembic::kSampleKeySize;
    return placement;
}

void AnimatedMesh::Placement::place(std::size_t v, double* out) const {
    float p[3];
    // Each vertex takes 12 bytes (three float32 values) in the mapped archive, which need not be
    // aligned, hence memcpy rather than a cast.
    std::memcpy(p, points + 12 * v, sizeof(p));
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    // The point is the row [x y z 1] times world, divided by its fourth coordinate. With world the
    // identity except world(3,0) = 5, (1, 2, 3) gives w = 1 and (6, 2, 3).
    const double w = x * world(0, 3) + y * world(1, 3) + z * world(2, 3) + world(3, 3);
    for (int axis = 0; axis < 3; ++axis) {
        out[axis] =
            (x * world(0, axis) + y * world(1, axis) + z * world(2, axis) + world(3, axis)) / w;
    }
}

void AnimatedMesh::sampleAt(double t, std::span<double> out) const {
    checkOutput(out);
    const Placement placement = placementAt(t);
    for (std::size_t v = 0; v < vertices; ++v) {
        placement.place(v, &out[3 * v]);
    }
}

void AnimatedMesh::checkIndex(std::size_t index) const {
    if (index >= sampleTimes.size()) {
        throw std::out_of_range("sample " + std::to_string(index) + " of " + meshPath +
                                ", which has " + std::to_string(sampleTimes.size()));
    }
}

void AnimatedMesh::sample(std::size_t index, std::span<double> out) const {
    checkIndex(index);
    sampleAt(sampleTimes[index], out);
}

std::vector<Vector3d> AnimatedMesh::sample(std::size_t index) const {
    std::vector<Vector3d> result(vertices);
    // With no vertices, result[0] does not exist, so a null, zero-length span is passed and
    // checkOutput compares 0 with 0.
    sample(index, std::span<double>(result.empty() ? nullptr : result[0].data(), 3 * vertices));
    return result;
}

void AnimatedMesh::positions(double t, std::span<double> out) const {
    if (!std::isfinite(t)) {
        throw std::invalid_argument("the time for " + meshPath + " is not a finite number");
    }
    // The first time strictly after t. For times {0, 1, 2}, t = 1.5 gives 2, so t0 = 1, t1 = 2, a
    // = 0.5. t = -1 gives begin and the first sample; t = 2 or more gives end and the last.
    const auto after = std::upper_bound(sampleTimes.begin(), sampleTimes.end(), t);
    if (after == sampleTimes.begin() || after == sampleTimes.end()) {
        sampleAt(after == sampleTimes.begin() ? sampleTimes.front() : sampleTimes.back(), out);
        return;
    }
    const double t0 = *(after - 1);
    const double t1 = *after;
    const double a = (t - t0) / (t1 - t0);
    // t equals a stored time, so one placement is enough.
    if (a == 0.0) {
        sampleAt(t0, out);
        return;
    }
    // Both samples are placed vertex by vertex and blended at once: nothing to allocate.
    checkOutput(out);
    const Placement before = placementAt(t0);
    const Placement next = placementAt(t1);
    for (std::size_t v = 0; v < vertices; ++v) {
        double p0[3];
        double p1[3];
        before.place(v, p0);
        next.place(v, p1);
        for (int axis = 0; axis < 3; ++axis) {
            out[3 * v + axis] = (1.0 - a) * p0[axis] + a * p1[axis];
        }
    }
}

std::vector<Vector3d> AnimatedMesh::positions(double t) const {
    std::vector<Vector3d> result(vertices);
    positions(t, std::span<double>(result.empty() ? nullptr : result[0].data(), 3 * vertices));
    return result;
}

void AnimatedMesh::velocities(std::size_t index, std::span<double> out) const {
    if (!attributes.velocities) {
        throw std::invalid_argument("mesh " + meshPath + " stores no velocities");
    }
    checkIndex(index);
    checkOutput(out);
    const MeshAttributes::Velocities& stored = *attributes.velocities;
    // Velocities have their own time sampling, so the mesh time is mapped to their nearest stored
    // sample.
    const std::uint32_t nearest =
        stored.times.nearIndex(sampleTimes[index], stored.property.sampleCount);
    const Alembic::ByteView bytes = file->data(stored.property.sampleRef(nearest));
    // checkOutput has made out.size() equal 3 * vertices, one float32 read per value after the
    // sample key.
    for (std::size_t i = 0; i < out.size(); ++i) {
        float value = 0.0f;
        std::memcpy(&value, bytes.bytes + Alembic::kSampleKeySize + sizeof(float) * i,
                    sizeof(float));
        out[i] = value;
    }
}

std::vector<Vector3d> AnimatedMesh::velocities(std::size_t index) const {
    std::vector<Vector3d> result(vertices);
    velocities(index, std::span<double>(result.empty() ? nullptr : result[0].data(), 3 * vertices));
    return result;
}

}  // namespace Kavri
