#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

namespace Alembic {
class XformWriter;
class PolyMeshWriter;
class PolyMeshSchema;
}  // namespace Alembic

// Texture coordinates of one mesh: the values, and for each entry of its face list the index
// of the value that corner takes.
struct MeshUvs {
    std::vector<std::array<double, 2>> values;
    std::vector<std::int32_t> indices;
};

// How an archive is laid out beyond positions and triangles. The defaults write the archive
// as it has always been: 60 samples per second from 0, the project's counter-clockwise faces.
struct AlembicExportOptions {
    double startTime = 0.0;       // time of sample 0, seconds
    double frameTime = 1.0 / 60;  // seconds between samples
    // Each face's corners reversed: Alembic and the packages that read it take clockwise
    // faces as front-facing.
    bool clockwise = false;
    // Per vertex, metres per second: the change from the previous sample over frameTime
    // (zero in sample 0).
    bool velocities = false;
    // Empty, or one entry per mesh: the mesh's uv, or nothing.
    std::vector<std::optional<MeshUvs>> uvs;
};

// One exported mesh: its transform, the mesh under it and the particles that feed it.
struct ExportedMesh {
    std::unique_ptr<Alembic::XformWriter> xform;
    std::unique_ptr<Alembic::PolyMeshWriter> mesh;
    Alembic::PolyMeshSchema* schema = nullptr;  // the mesh's schema, through which samples go
    std::vector<std::int32_t> particleIndices;  // global index of each local vertex
    // The positions of the last sample, as given, when velocities are written.
    std::vector<Vector3d> previousPositions;

    ExportedMesh();
    ExportedMesh(ExportedMesh&& other) noexcept;
    ExportedMesh& operator=(ExportedMesh&& other) noexcept;
    ExportedMesh(const ExportedMesh&) = delete;
    ExportedMesh& operator=(const ExportedMesh&) = delete;
    ~ExportedMesh();
};

// Records cloth meshes frame by frame into an Alembic (Ogawa) archive, one sample per frame
// time (1/60 s unless the options say otherwise). Topology (and uv) is written with the
// first frame; later frames carry positions (and velocities) only.
class AlembicExporter {
public:
    AlembicExporter();
    // Completes an archive that is still open.
    ~AlembicExporter();
    AlembicExporter(const AlembicExporter&) = delete;
    AlembicExporter& operator=(const AlembicExporter&) = delete;

    // Starts a new archive (completing the previous one) and writes the first frame. Face and
    // particle lists hold global particle indices, one list per name. Throws
    // std::invalid_argument, touching nothing, for options that cannot be written: a frame
    // time that is not a finite number above 0, a start time that is not finite, uv lists
    // that do not match the names or a mesh's face list. Otherwise answers false and logs
    // "Alembic Exception: ..." on any failure, including indices outside the positions.
    bool open(const std::string& path, const std::vector<std::string>& names,
              const std::vector<Vector3d>& globalPositions,
              const std::vector<std::vector<std::int32_t>>& globalIndices,
              const std::vector<std::vector<std::int32_t>>& particleIndices,
              const AlembicExportOptions& options = {});

    // One sample per mesh; time does not enter the archive (sample n lies at start time +
    // n x frame time). Throws
    // std::out_of_range, writing nothing, when the positions miss a mesh's particle, and
    // std::logic_error, writing nothing, in a process forked from the one that opened the archive.
    void writeFrame(const std::vector<Vector3d>& globalPositions, double time);

    // Completes the archive; harmless when nothing is open. Only the process that opened the
    // archive writes it: in a forked child this (and destruction, and exit) just drops the
    // child's copy and leaves the file to the parent.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace Kavri
