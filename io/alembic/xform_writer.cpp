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
    : archive_(archive),
      object_(archive, parent, name,
              metadataString(
                  {{"schema", kSchema}, {"schemaObjTitle", std::string(kSchema) + ":.xform"}})) {}

void XformWriter::close() {
    if (closed_)
        return;
    closed_ = true;
    const WrittenProperty xform =
        finishCompound(archive_, ".xform", metadataString({{"schema", kSchema}}), {});
    object_.finish({xform});
}

}  // namespace Kavri::Alembic
