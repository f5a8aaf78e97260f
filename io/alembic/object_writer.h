#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/alembic/digest.h"
#include "io/alembic/ogawa_writer.h"
#include "io/alembic/property_header.h"

namespace Kavri::Alembic {

class ArchiveWriter;

// An object on disk: what its parent records about it.
struct WrittenObject {
    std::string name;
    std::string metadata;
    Ref group = kEmptyGroup;
    Digest hash;
};

// One object of the hierarchy. Children take their place in creation order; the object is
// written once its children are, since a group can only list blocks that exist.
class ObjectWriter {
public:
    // The top object of an archive: no name, no parent.
    explicit ObjectWriter(ArchiveWriter& archive);
    // A child of parent; throws the library's error for a name that is illegal or taken.
    ObjectWriter(ArchiveWriter& archive, ObjectWriter& parent, std::string name,
                 std::string metadata);

    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Writes the object given its top compound's properties (already written) and hands the
    // result to the parent. Children that never finished are left out.
    WrittenObject finish(const std::vector<WrittenProperty>& properties);

    const std::string& name() const { return objectName; }

private:
    std::size_t reserveChild(const std::string& name);
    void adoptChild(std::size_t slot, WrittenObject child);

    ArchiveWriter& archive;
    ObjectWriter* parent = nullptr;
    std::size_t slotInParent = 0;
    std::string objectName;
    std::string objectMetadata;
    std::vector<std::optional<WrittenObject>> children;
    std::unordered_set<std::string> childNames;
};

}  // namespace Kavri::Alembic
