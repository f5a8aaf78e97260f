#pragma once

#include <cstdint>
#include <string>

#include "io/alembic/object_writer.h"

namespace Kavri::Alembic {

class ArchiveWriter;

// A transform object that is never sampled: it only parents other objects.
class XformWriter {
public:
    XformWriter(ArchiveWriter& archive, ObjectWriter& parent, const std::string& name,
                std::uint32_t timeSamplingIndex);

    ObjectWriter& object() { return xformObject; }
    // Writes the object; its children must be closed before. Later calls do nothing.
    void close();

private:
    ArchiveWriter& archive;
    ObjectWriter xformObject;
    bool closed = false;
};

}  // namespace Kavri::Alembic
