/*
 * Pairs a polygon-mesh object with its ".geom" schema compound; closing finishes the schema and
 * passes its compound to the object as the object's only property.
 */
#include "io/alembic/poly_mesh_writer.h"

#include "io/alembic/metadata.h"

namespace Kavri::Alembic {

namespace {

const char* const kSchema = "AbcGeom_PolyMesh_v1";

}  // namespace

PolyMeshWriter::PolyMeshWriter(ArchiveWriter& archive, ObjectWriter& parent,
                               const std::string& name, std::uint32_t timeSamplingIndex,
                               PolyMeshLayout layout)
    : meshObject(archive, parent, name,
                 metadataString({{"schema", kSchema},
                                 {"schemaBaseType", "AbcGeom_GeomBase_v1"},
                                 {"schemaObjTitle", std::string(kSchema) + ":.geom"}})),
      meshSchema(archive, timeSamplingIndex, layout) {}

void PolyMeshWriter::close() {
    if (closed) {
        return;
    }
    // The flag is set before finishing, so if finish throws, a later close() does not try again.
    closed = true;
    meshObject.finish({meshSchema.finish()});
}

}  // namespace Kavri::Alembic
