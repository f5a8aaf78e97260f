#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/vector_types.h"

namespace Kavri {

namespace Alembic {
class XformWriter;
class PolyMeshWriter;
class PolyMeshSchema;
}  // namespace Alembic

// One exported mesh: its transform, the mesh under it and the particles that feed it.
struct ExportedMesh {
    std::unique_ptr<Alembic::XformWriter> xform;
    std::unique_ptr<Alembic::PolyMeshWriter> mesh;
    Alembic::PolyMeshSchema* schema = nullptr;  // the mesh's schema, through which samples go
    std::vector<std::int32_t> particleIndices;  // global index of each local vertex

    ExportedMesh();
    ExportedMesh(ExportedMesh&& other) noexcept;
    ExportedMesh& operator=(ExportedMesh&& other) noexcept;
    ExportedMesh(const ExportedMesh&) = delete;
    ExportedMesh& operator=(const ExportedMesh&) = delete;
    ~ExportedMesh();
};

// Records cloth meshes frame by frame into an Alembic (Ogawa) archive, at 60 samples per
// second. Topology is written with the first frame; later frames carry positions only.
class AlembicExporter {
public:
    AlembicExporter();
    // Completes an archive that is still open.
    ~AlembicExporter();
    AlembicExporter(const AlembicExporter&) = delete;
    AlembicExporter& operator=(const AlembicExporter&) = delete;

    // Starts a new archive (completing the previous one) and writes the first frame. Face and
    // particle lists hold global particle indices, one list per name. Answers false and logs
    // "Alembic Exception: ..." on any failure, including indices outside the positions.
    bool open(const std::string& path, const std::vector<std::string>& names,
              const std::vector<Vector3d>& globalPositions,
              const std::vector<std::vector<std::int32_t>>& globalIndices,
              const std::vector<std::vector<std::int32_t>>& particleIndices);

    // One sample per mesh; time does not enter the archive (sample n lies at n/60 s). Throws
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
