#include "io/alembic/xform_writer.h"

#include "io/alembic/compound_property.h"
#include "io/alembic/metadata.h"

namespace Kavri::Alembic {

namespace {

const char* const kSchema = "AbcGeom_Xform_v3";

}  // namespace

// The sampling would only be recorded by the transform's properties, and an unsampled
// transform has none, so the index goes nowhere.
XformWriter::XformWriter(ArchiveWriter& archive, ObjectWriter& parent, const std::string& name,
                         std::uint32_t /*timeSamplingIndex*/)
    : archive(archive),
      xformObject(archive, parent, name,
                  metadataString({{"schema", kSchema},
                                  {"schemaObjTitle", std::string(kSchema) + ":.xform"}})) {}

void XformWriter::close() {
    if (closed) {
        return;
    }
    closed = true;
    const WrittenProperty xform =
        finishCompound(archive, ".xform", metadataString({{"schema", kSchema}}), {});
    xformObject.finish({xform});
}

}  // namespace Kavri::Alembic
