#pragma once

#include <string>
#include <vector>

#include "io/alembic/animated_mesh.h"

namespace Kavri {

// Reads the polygon meshes of an Alembic (Ogawa) archive as animations in world space. The
// archive stays mapped while any of its meshes lives.
//
// Refuses with std::invalid_argument: a file that is not an Alembic archive, an HDF5 archive,
// a truncated or corrupt one (counts or offsets past its end included), a directory, FIFO or
// device, and a mesh whose vertex count or faces change between samples. A path that cannot
// be opened throws std::system_error.
class AlembicArchiveReader {
public:
    explicit AlembicArchiveReader(const std::string& path);

    // One per polygon mesh, depth-first in file order; empty when the archive has none.
    const std::vector<AnimatedMesh>& meshes() const { return found; }

private:
    std::vector<AnimatedMesh> found;
};

}  // namespace Kavri
