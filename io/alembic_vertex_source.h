#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/mesh_scale.h"
#include "engine/vertex_source.h"
#include "io/alembic/alembic_archive_reader.h"

namespace Kavri {

// A mesh collider's vertices read from a polygon mesh of an Alembic archive, at any time: the
// mesh's world positions there (linear between its samples, held outside them), times the
// scale.
class AlembicVertexSource : public VertexSource {
public:
    // `object` names the mesh by its full path; empty takes the archive's only mesh. Throws
    // std::runtime_error "Could not load mesh: <path> (<why>)" for a file that can't be read
    // as an archive, and std::invalid_argument, naming the archive's meshes, when no mesh or
    // more than one fits, or for a scale that is not a finite number above 0.
    AlembicVertexSource(const std::string& path, const std::string& object,
                        double scale = kUnscaled);

    std::size_t vertexCount() const override { return mesh().vertexCount(); }
    void verticesAt(double time, std::vector<Vector3d>& out) const override;
    // On a shot's clock frame times are exact while the archive's are sums (start + k x
    // step): a time within Alembic's own tolerance of a sample's then reads that sample as it
    // is, rather than a blend of two. Off by default, so a run without a shot keeps its bits.
    void readOnSamples(bool on) { onSamples = on; }
    std::string describe() const override { return "Alembic archive " + path; }

    const AnimatedMesh& mesh() const { return reader->meshes()[index]; }
    const std::string& getPath() const { return path; }
    // As the scene named it; empty when it named none.
    const std::string& getObject() const { return object; }
    double getScale() const { return scale; }

private:
    std::unique_ptr<AlembicArchiveReader> reader;
    std::size_t index = 0;
    std::string path;
    std::string object;
    bool onSamples = false;
    double scale = kUnscaled;
};

// Whether a mesh collider's path names an Alembic archive (".abc", any case).
bool isAlembicPath(const std::string& path);

}  // namespace Kavri
