#pragma once

#include <string>
#include <vector>

#include "io/alembic/ogawa_writer.h"
#include "io/alembic/property_header.h"

namespace Kavri::Alembic {

class ArchiveWriter;

// Writes the header block and the group of a compound whose sub-properties are already on
// disk. A compound without sub-properties is the empty group and writes nothing.
Ref writeCompoundGroup(ArchiveWriter& archive, const std::vector<WrittenProperty>& children);

// A named compound (a schema's ".geom" or ".xform"): its group, header and hash.
WrittenProperty finishCompound(ArchiveWriter& archive, std::string name, std::string metadata,
                               const std::vector<WrittenProperty>& children);

}  // namespace Kavri::Alembic
