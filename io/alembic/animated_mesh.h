#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/vector_types.h"
#include "io/alembic/archive_tree.h"
#include "io/alembic/xform_track.h"

namespace Kavri {

// What a mesh may carry besides its positions, as AlembicArchiveReader found it checked.
struct MeshAttributes {
    struct Velocities {
        Alembic::PropertyNode property;  // float32 x y z per vertex in every stored sample
        Alembic::SampleTimes times;
    };
    std::optional<Velocities> velocities;
    std::vector<std::array<double, 2>> uvs;
    std::vector<std::array<std::int32_t, 3>> uvTriangles;  // per triangle, indices into uvs
};

// One polygon mesh of an Alembic archive as an animation in world space. Its positions stay in
// the mapped archive until a sample is asked for, so a sample costs its own memory only.
class AnimatedMesh {
public:
    using Triangle = std::array<std::int32_t, 3>;

    // Made by AlembicArchiveReader from a checked archive tree.
    AnimatedMesh(std::shared_ptr<const Alembic::OgawaReader> file, std::string meshPath,
                 Alembic::PropertyNode points, Alembic::SampleTimes pointTimes,
                 std::vector<Alembic::XformTrack> xforms, std::vector<Triangle> faces,
                 std::size_t vertices, std::vector<double> sampleTimes,
                 MeshAttributes attributes = {});

    const std::string& path() const { return meshPath; }
    // Counter-clockwise seen from the front, as the project's meshes run.
    const std::vector<Triangle>& triangles() const { return faces; }
    std::size_t vertexCount() const { return vertices; }
    // Every time (seconds, increasing) at which the mesh or a transform above it has a sample;
    // a mesh that never moves has one.
    const std::vector<double>& times() const { return sampleTimes; }

    // World positions at times()[index], x y z per vertex, into `out` (3 * vertexCount()
    // values). Throws std::out_of_range for an index past times().
    void sample(std::size_t index, std::span<double> out) const;
    std::vector<Vector3d> sample(std::size_t index) const;
    // World positions at `t`: linear between the two samples around it, the first or last
    // sample outside their span. Throws std::invalid_argument for a time that is not finite.
    void positions(double t, std::span<double> out) const;
    std::vector<Vector3d> positions(double t) const;

    bool hasVelocities() const { return attributes.velocities.has_value(); }
    // The stored velocities of the sample nearest times()[index], x y z per vertex, as stored:
    // in the mesh's own frame, the transforms above not applied. Throws std::out_of_range for
    // an index past times() and std::invalid_argument for a mesh without velocities.
    void velocities(std::size_t index, std::span<double> out) const;
    std::vector<Vector3d> velocities(std::size_t index) const;

    // Texture coordinates of the first sample (u, v), and for each of triangles() the index of
    // the coordinates at each of its corners. Both empty when the mesh has none.
    const std::vector<std::array<double, 2>>& uvs() const { return attributes.uvs; }
    const std::vector<Triangle>& uvIndices() const { return attributes.uvTriangles; }

private:
    // Where a time's stored points go: the world matrix of the transforms above and the
    // points in the mapped archive.
    struct Placement {
        Eigen::Matrix4d world;
        const std::uint8_t* points;
        // Vertex v in the world, x y z into out.
        void place(std::size_t v, double* out) const;
    };
    void checkOutput(std::span<double> out) const;
    void checkIndex(std::size_t index) const;
    Placement placementAt(double t) const;
    void sampleAt(double t, std::span<double> out) const;

    std::shared_ptr<const Alembic::OgawaReader> file;
    std::string meshPath;
    Alembic::PropertyNode points;
    Alembic::SampleTimes pointTimes;
    std::vector<Alembic::XformTrack> xforms;  // the transforms above, nearest first
    std::vector<Triangle> faces;
    std::size_t vertices = 0;
    std::vector<double> sampleTimes;
    MeshAttributes attributes;
};

}  // namespace Kavri
