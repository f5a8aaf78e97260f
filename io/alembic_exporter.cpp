#include "io/alembic_exporter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "io/alembic/archive_writer.h"
#include "io/alembic/exit_completion.h"
#include "io/alembic/poly_mesh_writer.h"
#include "io/alembic/xform_writer.h"
#include "io/logger.h"

namespace Kavri {

using Alembic::ArchiveWriter;
using Alembic::Point3f;
using Alembic::Uv2f;

ExportedMesh::ExportedMesh() = default;
ExportedMesh::ExportedMesh(ExportedMesh&& other) noexcept
    : xform(std::move(other.xform)),
      mesh(std::move(other.mesh)),
      schema(std::exchange(other.schema, nullptr)),
      particleIndices(std::move(other.particleIndices)),
      previousPositions(std::move(other.previousPositions)) {}
ExportedMesh& ExportedMesh::operator=(ExportedMesh&& other) noexcept {
    xform = std::move(other.xform);
    mesh = std::move(other.mesh);
    schema = std::exchange(other.schema, nullptr);
    particleIndices = std::move(other.particleIndices);
    previousPositions = std::move(other.previousPositions);
    return *this;
}
ExportedMesh::~ExportedMesh() = default;

// Listed for completion at exit while an archive is open.
struct AlembicExporter::Impl final : Alembic::ExitCompletion {
    std::unique_ptr<ArchiveWriter> archive;  // declared first: the meshes refer to it
    std::vector<ExportedMesh> meshes;
    std::vector<Point3f> points;      // gathered positions, reused from frame to frame
    std::vector<Point3f> velocities;  // likewise
    double frameTime = 1.0 / 60;
    bool writesVelocities = false;

    using ExitCompletion::listAsOpen;
    void complete() override;
};

namespace {

// Finishes every record (mesh, then its transform) and then the archive. Records and archive
// are released whatever happens, the records first since they refer to the archive.
void completeArchive(std::vector<ExportedMesh>& meshes, std::unique_ptr<ArchiveWriter>& archive) {
    // A forked child holds a copy of its parent's archive: it drops the copy and leaves
    // completing the file to the parent.
    if (archive && !archive->ownedByThisProcess()) {
        meshes.clear();
        archive.reset();
        return;
    }
    std::exception_ptr failure;
    for (ExportedMesh& record : meshes) {
        try {
            record.mesh->close();
            record.xform->close();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    meshes.clear();
    if (archive) {
        try {
            archive->close();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
        archive.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

void gather(const std::vector<std::int32_t>& indices, const std::vector<Vector3d>& positions,
            std::vector<Point3f>& out) {
    out.resize(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const Vector3d& p = positions[static_cast<std::size_t>(indices[k])];
        out[k] = {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())};
    }
}

std::int32_t largestIndex(const std::vector<std::int32_t>& indices) {
    return indices.empty() ? -1 : *std::max_element(indices.begin(), indices.end());
}

// Rejects, before anything is created, input that would make the exporter read outside an
// array: a mesh without lists, a particle outside the positions, a face index outside the
// mesh's particle range.
void checkMeshes(const std::vector<std::string>& names, const std::vector<Vector3d>& positions,
                 const std::vector<std::vector<std::int32_t>>& faces,
                 const std::vector<std::vector<std::int32_t>>& particles) {
    if (faces.size() < names.size() || particles.size() < names.size()) {
        throw std::invalid_argument(std::to_string(names.size()) + " names but " +
                                    std::to_string(faces.size()) + " face lists and " +
                                    std::to_string(particles.size()) + " particle lists");
    }
    for (std::size_t m = 0; m < names.size(); ++m) {
        for (const std::int32_t g : particles[m]) {
            if (g < 0 || static_cast<std::size_t>(g) >= positions.size()) {
                throw std::out_of_range("particle index " + std::to_string(g) + " of mesh " +
                                        names[m] + " is outside the " +
                                        std::to_string(positions.size()) + " positions");
            }
        }
        const std::int32_t largest = std::max(largestIndex(particles[m]), 0);
        for (const std::int32_t g : faces[m]) {
            if (g < 0 || g > largest) {
                throw std::out_of_range("face index " + std::to_string(g) + " of mesh " + names[m] +
                                        " is outside its particle range 0.." +
                                        std::to_string(largest));
            }
        }
    }
}

// Face indices in local vertex numbering. An index between 0 and the largest particle index
// that is not one of the mesh's particles becomes 0; for a particle listed twice the later
// vertex wins.
std::vector<std::int32_t> localFaces(const std::vector<std::int32_t>& particles,
                                     const std::vector<std::int32_t>& faces) {
    const std::int32_t largest = std::max(largestIndex(particles), 0);
    std::vector<std::int32_t> map(static_cast<std::size_t>(largest) + 1, -1);
    for (std::size_t k = 0; k < particles.size(); ++k) {
        map[static_cast<std::size_t>(particles[k])] = static_cast<std::int32_t>(k);
    }
    std::vector<std::int32_t> local(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        local[i] = std::max(map[static_cast<std::size_t>(faces[i])], 0);
    }
    return local;
}

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Rejects, before anything is touched, options the archive cannot hold. The face lists are
// checked against the names later, with the meshes.
void checkOptions(const std::vector<std::string>& names,
                  const std::vector<std::vector<std::int32_t>>& faces,
                  const AlembicExportOptions& options) {
    if (!(std::isfinite(options.frameTime) && options.frameTime > 0.0)) {
        throw std::invalid_argument("the frame time " + numberText(options.frameTime) +
                                    " is not a finite number above 0");
    }
    if (!std::isfinite(options.startTime)) {
        throw std::invalid_argument("the start time " + numberText(options.startTime) +
                                    " is not a finite number");
    }
    if (!options.uvs.empty() && options.uvs.size() != names.size()) {
        throw std::invalid_argument("uvs has " + std::to_string(options.uvs.size()) +
                                    " entries for " + std::to_string(names.size()) + " names");
    }
    for (std::size_t m = 0; m < options.uvs.size(); ++m) {
        if (!options.uvs[m]) {
            continue;
        }
        const MeshUvs& uv = *options.uvs[m];
        if (m < faces.size() && uv.indices.size() != faces[m].size()) {
            throw std::invalid_argument("the uv of mesh " + names[m] + " has " +
                                        std::to_string(uv.indices.size()) + " indices for its " +
                                        std::to_string(faces[m].size()) + " face corners");
        }
        for (const std::int32_t index : uv.indices) {
            if (index < 0 || static_cast<std::size_t>(index) >= uv.values.size()) {
                throw std::invalid_argument("uv index " + std::to_string(index) + " of mesh " +
                                            names[m] + " is outside its " +
                                            std::to_string(uv.values.size()) + " values");
            }
        }
    }
}

// Each whole triangle's corners in reverse order; entries past the last whole triangle, which
// belong to no face, stay where they are.
template <typename T>
void reverseCorners(std::vector<T>& corners) {
    for (std::size_t t = 0; t + 3 <= corners.size(); t += 3) {
        std::swap(corners[t], corners[t + 2]);
    }
}

// The values as the archive stores them, and the indices as unsigned (they were checked).
struct NarrowedUvs {
    std::vector<Uv2f> values;
    std::vector<std::uint32_t> indices;
};

NarrowedUvs narrowedUvs(const MeshUvs& uv, bool clockwise) {
    NarrowedUvs out;
    out.values.reserve(uv.values.size());
    for (const auto& [u, v] : uv.values) {
        out.values.push_back({static_cast<float>(u), static_cast<float>(v)});
    }
    out.indices.assign(uv.indices.begin(), uv.indices.end());
    if (clockwise) {
        reverseCorners(out.indices);
    }
    return out;
}

// Sample 0 stands still: nothing came before it.
void startVelocities(ExportedMesh& record, const std::vector<Vector3d>& positions,
                     std::vector<Point3f>& out) {
    record.previousPositions.resize(record.particleIndices.size());
    for (std::size_t k = 0; k < record.particleIndices.size(); ++k) {
        record.previousPositions[k] =
            positions[static_cast<std::size_t>(record.particleIndices[k])];
    }
    out.assign(record.particleIndices.size(), Point3f{});
}

// The change of the mesh's positions since the previous sample over the frame time, from the
// positions as given; these become the previous ones.
void advanceVelocities(ExportedMesh& record, const std::vector<Vector3d>& positions,
                       double frameTime, std::vector<Point3f>& out) {
    out.resize(record.particleIndices.size());
    for (std::size_t k = 0; k < record.particleIndices.size(); ++k) {
        const Vector3d& now = positions[static_cast<std::size_t>(record.particleIndices[k])];
        const Vector3d velocity = (now - record.previousPositions[k]) / frameTime;
        out[k] = {static_cast<float>(velocity.x()), static_cast<float>(velocity.y()),
                  static_cast<float>(velocity.z())};
        record.previousPositions[k] = now;
    }
}

}  // namespace

void AlembicExporter::Impl::complete() {
    unlist();
    completeArchive(meshes, archive);
}

AlembicExporter::AlembicExporter() : impl(std::make_unique<Impl>()) {}

AlembicExporter::~AlembicExporter() {
    // A destructor has no one to report to; the archive is completed as far as it can be.
    try {
        impl->complete();
    } catch (...) {
    }
}

bool AlembicExporter::open(const std::string& path, const std::vector<std::string>& names,
                           const std::vector<Vector3d>& globalPositions,
                           const std::vector<std::vector<std::int32_t>>& globalIndices,
                           const std::vector<std::vector<std::int32_t>>& particleIndices,
                           const AlembicExportOptions& options) {
    checkOptions(names, globalIndices, options);
    Impl& state = *impl;
    try {
        checkMeshes(names, globalPositions, globalIndices, particleIndices);
        // Creating the new file would truncate the one still being written under the same name.
        if (state.archive && sameFile(state.archive->path(), path)) {
            state.complete();
        }

        std::unique_ptr<ArchiveWriter> previous =
            std::exchange(state.archive, std::make_unique<ArchiveWriter>(path));
        // The previous file is complete once its records and then its archive are written.
        std::vector<ExportedMesh> previousMeshes = std::exchange(state.meshes, {});
        completeArchive(previousMeshes, previous);
        state.listAsOpen();
        const std::uint32_t ts =
            state.archive->addTimeSampling({options.frameTime, {options.startTime}});
        state.frameTime = options.frameTime;
        state.writesVelocities = options.velocities;

        state.meshes.reserve(names.size());
        ArchiveWriter& archive = *state.archive;
        for (std::size_t m = 0; m < names.size(); ++m) {
            const MeshUvs* uv =
                m < options.uvs.size() && options.uvs[m] ? &*options.uvs[m] : nullptr;
            ExportedMesh record;
            record.xform = std::make_unique<Alembic::XformWriter>(archive, archive.top(),
                                                                  names[m] + "_xform", ts);
            record.mesh = std::make_unique<Alembic::PolyMeshWriter>(
                archive, record.xform->object(), names[m] + "_mesh", ts,
                Alembic::PolyMeshLayout{options.velocities, uv != nullptr});
            record.schema = &record.mesh->schema();
            record.particleIndices = particleIndices[m];

            gather(record.particleIndices, globalPositions, state.points);
            std::vector<std::int32_t> faces = localFaces(record.particleIndices, globalIndices[m]);
            if (options.clockwise) {
                reverseCorners(faces);
            }
            const std::vector<std::int32_t> counts(faces.size() / 3, 3);
            Alembic::PolyMeshExtras extras;
            if (options.velocities) {
                startVelocities(record, globalPositions, state.velocities);
                extras.velocities = state.velocities;
            }
            const NarrowedUvs uvs = uv ? narrowedUvs(*uv, options.clockwise) : NarrowedUvs{};
            extras.uvValues = uvs.values;
            extras.uvIndices = uvs.indices;
            record.schema->set({state.points, faces, counts}, extras);
            state.meshes.push_back(std::move(record));
        }
        return true;
    } catch (const std::exception& e) {
        Logger::error(std::string("Alembic Exception: ") + e.what());
        return false;
    }
}

void AlembicExporter::writeFrame(const std::vector<Vector3d>& globalPositions, double /*time*/) {
    Impl& state = *impl;
    // Frames a forked child records would be lost without a word: refuse them.
    if (state.archive && !state.archive->ownedByThisProcess()) {
        throw std::logic_error("writeFrame: the archive " + state.archive->path() +
                               " was opened by another process; a forked process cannot write "
                               "to it");
    }
    // Every mesh is checked first so a short array leaves all meshes with the same count.
    for (const ExportedMesh& record : state.meshes) {
        const std::int32_t largest = largestIndex(record.particleIndices);
        if (largest >= 0 && static_cast<std::size_t>(largest) >= globalPositions.size()) {
            throw std::out_of_range("writeFrame: particle index " + std::to_string(largest) +
                                    " is outside the " + std::to_string(globalPositions.size()) +
                                    " positions");
        }
    }
    for (ExportedMesh& record : state.meshes) {
        gather(record.particleIndices, globalPositions, state.points);
        Alembic::PolyMeshExtras extras;
        if (state.writesVelocities) {
            advanceVelocities(record, globalPositions, state.frameTime, state.velocities);
            extras.velocities = state.velocities;
        }
        record.schema->set({state.points, {}, {}}, extras);
    }
}

void AlembicExporter::close() {
    impl->complete();
}

}  // namespace Kavri
