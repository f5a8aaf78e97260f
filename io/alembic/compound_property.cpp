/*
 * Writes a compound property once its children are on disk: a group listing each child's group
 * followed by one data block of all child headers, and a hash built from the children's hashes,
 * the name and the metadata.
 */
#include "io/alembic/compound_property.h"

#include "io/alembic/archive_writer.h"

namespace Kavri::Alembic {

Ref writeCompoundGroup(ArchiveWriter& archive, const std::vector<WrittenProperty>& children) {
    if (children.empty()) {
        return kEmptyGroup;
    }
    Bytes headers;
    for (const WrittenProperty& child : children) {
        appendPropertyHeader(headers, child.header, archive.metadataTable());
    }
    std::vector<Ref> refs;
    // The children's groups come first in order and the header block last, so n children give a
    // group of n+1 entries.
    refs.reserve(children.size() + 1);
    for (const WrittenProperty& child : children) {
        refs.push_back(child.group);
    }
    refs.push_back(archive.ogawa().writeData(headers));
    return archive.ogawa().writeGroup(refs);
}

WrittenProperty finishCompound(ArchiveWriter& archive, std::string name, std::string metadata,
                               const std::vector<WrittenProperty>& children) {
    WrittenProperty written;
    written.group = writeCompoundGroup(archive, children);
    // Hash input order is each child's 16 hash bytes in child order, then the name, then the
    // metadata.
    Bytes hashed;
    for (const WrittenProperty& child : children) {
        appendBytes(hashed, child.hash.bytes);
    }
    appendBytes(hashed, name);
    appendBytes(hashed, metadata);
    written.hash = spookyDigest(hashed);
    written.header.name = std::move(name);
    written.header.metadata = std::move(metadata);
    written.header.kind = PropertyKind::Compound;
    return written;
}

}  // namespace Kavri::Alembic
