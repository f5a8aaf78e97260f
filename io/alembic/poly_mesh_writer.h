#pragma once

#include <cstdint>
#include <string>

#include "io/alembic/object_writer.h"
#include "io/alembic/poly_mesh_schema.h"

namespace Kavri::Alembic {

class ArchiveWriter;

// A polygon-mesh object; its samples are set through its schema.
class PolyMeshWriter {
public:
    PolyMeshWriter(ArchiveWriter& archive, ObjectWriter& parent, const std::string& name,
                   std::uint32_t timeSamplingIndex, PolyMeshLayout layout = {});

    PolyMeshSchema& schema() { return meshSchema; }
    // Writes the object and its properties. Later calls do nothing.
    void close();

private:
    ObjectWriter meshObject;
    PolyMeshSchema meshSchema;
    bool closed = false;
};

}  // namespace Kavri::Alembic
