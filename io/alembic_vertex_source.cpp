/*
 * Supplies a mesh collider's vertices from one polygon mesh of an Alembic archive. The constructor
 * opens the archive through openArchive and checks the scale. It then picks the mesh by full path,
 * or takes the only one when no name is given, and keeps its position so that mesh() can reach it
 * later. verticesAt sizes the output to the mesh and, when asked to, snaps the time to a nearby
 * sample with onSample. It then has the mesh fill the positions as one flat x y z list and scales
 * them.
 */
#include "io/alembic_vertex_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>
#include <stdexcept>
#include <system_error>

namespace Kavri {

namespace {

std::string meshList(const std::vector<AnimatedMesh>& meshes) {
    std::string list;
    for (const AnimatedMesh& mesh : meshes) {
        // The separator goes only between entries, so two meshes give "a, b".
        list += (list.empty() ? "" : ", ") + mesh.path();
    }
    return list;
}

// The time of the sample nearest `time` when it lies within the tolerance, else `time`.
double onSample(const std::vector<double>& times, double time) {
    // upper_bound gives the first sample strictly after time; the one before it is the nearest at
    // or below.
    const auto after = std::upper_bound(times.begin(), times.end(), time);
    double nearest = time;
    double distance = Alembic::kSampleTimeTolerance;
    if (after != times.end() && *after - time <= distance) {
        nearest = *after;
        distance = *after - time;
    }
    // Since distance now holds the later sample's gap, an equal gap picks the earlier sample; with
    // neither within tolerance, time comes back unchanged.
    if (after != times.begin() && time - *(after - 1) <= distance) {
        nearest = *(after - 1);
    }
    return nearest;
}

std::unique_ptr<AlembicArchiveReader> openArchive(const std::string& path) {
    try {
        return std::make_unique<AlembicArchiveReader>(path);
    } catch (const std::exception& e) {
        // Rewraps any failure so the message carries the archive's path along with the reason.
        throw std::runtime_error("Could not load mesh: " + path + " (" + e.what() + ")");
    }
}

}  // namespace

AlembicVertexSource::AlembicVertexSource(const std::string& archivePath, const std::string& name,
                                         double unitScale)
    : reader(openArchive(archivePath)), path(archivePath), object(name), scale(unitScale) {
    requireMeshScale(scale, "AlembicVertexSource");
    const std::vector<AnimatedMesh>& meshes = reader->meshes();
    if (meshes.empty()) {
        throw std::invalid_argument("Alembic archive " + path + " holds no polygon mesh");
    }
    if (object.empty()) {
        if (meshes.size() > 1) {
            throw std::invalid_argument(
                "Alembic archive " + path +
                " holds several meshes; name one with \"object\": " + meshList(meshes));
        }
        // With no name, the default index 0 already points at the single mesh.
        return;
    }
    const auto found = std::find_if(meshes.begin(), meshes.end(), [&](const AnimatedMesh& mesh) {
        return mesh.path() == object;
    });
    if (found == meshes.end()) {
        throw std::invalid_argument("Alembic archive " + path + " holds no mesh \"" + object +
                                    "\"; its meshes: " + meshList(meshes));
    }
    // This is the position in reader->meshes(), which mesh() indexes on every call.
    index = static_cast<std::size_t>(found - meshes.begin());
}

void AlembicVertexSource::verticesAt(double time, std::vector<Vector3d>& out) const {
    // Resizing first gives positions room for 3 x vertexCount doubles through the span below.
    out.resize(vertexCount());
    // Vector3d holds its three doubles contiguously, so the list is x y z per vertex.
    static_assert(sizeof(Vector3d) == 3 * sizeof(double));
    const double at = onSamples ? onSample(mesh().times(), time) : time;
    mesh().positions(at, std::span<double>(out.data()->data(), 3 * out.size()));
    scalePositions(out, scale);
}

bool isAlembicPath(const std::string& path) {
    constexpr std::string_view kExtension = ".abc";
    // A shorter path cannot end in ".abc", and this also guards path.end() minus four below.
    if (path.size() < kExtension.size()) {
        return false;
    }
    // Each path character is lowercased before comparing with the lowercase extension, so
    // "cloth.ABC" matches.
    return std::equal(
        kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace Kavri
