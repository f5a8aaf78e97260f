/*
 * Builds each object of the hierarchy bottom-up. A child reserves a slot and a unique name in its
 * parent when constructed; when the child finishes, it writes its group and hands its name,
 * metadata, group reference and hash back to that slot. The parent's finish() then writes one
 * header block for all finished children, and a group holding its properties' compound, the
 * children's groups and that header block, and derives its own hash from theirs.
 */
#include "io/alembic/object_writer.h"

#include "io/alembic/archive_writer.h"
#include "io/alembic/compound_property.h"
#include "io/alembic/library_error.h"

namespace Kavri::Alembic {

namespace {

// Every object this writer makes is a schema object; the library names that constructor.
const char* const kCreateContext = "OSchemaObject::OSchemaObject( OObject )";

}  // namespace

ObjectWriter::ObjectWriter(ArchiveWriter& archive) : archive(archive) {}

ObjectWriter::ObjectWriter(ArchiveWriter& archive, ObjectWriter& parent, std::string name,
                           std::string metadata)
    : archive(archive),
      parent(&parent),
      slotInParent(parent.reserveChild(name)),
      objectName(std::move(name)),
      objectMetadata(std::move(metadata)) {}

std::size_t ObjectWriter::reserveChild(const std::string& name) {
    // A '/' would break the full names readers build from the hierarchy.
    if (name.empty() || name.find('/') != std::string::npos) {
        throw libraryError(kCreateContext, "Object has illegal name: " + name);
    }
    // Names are unique per parent only; the same name may appear under different parents.
    if (childNames.contains(name)) {
        throw libraryError(kCreateContext, "Already have an Object named: " + name);
    }
    childNames.insert(name);
    children.emplace_back();
    return children.size() - 1;
}

void ObjectWriter::adoptChild(std::size_t slot, WrittenObject child) {
    children.at(slot) = std::move(child);
}

WrittenObject ObjectWriter::finish(const std::vector<WrittenProperty>& properties) {
    Bytes propertyHashes;
    for (const WrittenProperty& property : properties) {
        appendBytes(propertyHashes, property.hash.bytes);
    }
    const Digest propertiesHash = spookyDigest(propertyHashes);

    Bytes headers;
    Bytes childHashes;
    std::vector<Ref> groups;
    for (const auto& child : children) {
        // A slot whose writer never finished stays empty and is skipped, so its name stays taken
        // but nothing is written for it.
        if (!child) {
            continue;
        }
        appendPod(headers, static_cast<std::uint32_t>(child->name.size()));
        appendBytes(headers, child->name);
        const std::uint8_t mdIndex = archive.metadataTable().indexOf(child->metadata);
        appendPod(headers, mdIndex);
        // Only inline metadata carries its length and text in the header; indexed metadata is just
        // the index byte.
        if (mdIndex == MetadataTable::kInline) {
            appendPod(headers, static_cast<std::uint32_t>(child->metadata.size()));
            appendBytes(headers, child->metadata);
        }
        appendBytes(childHashes, child->hash.bytes);
        groups.push_back(child->group);
    }
    // With no written children, the children hash is a default Digest rather than the digest of
    // empty input.
    const Digest childrenHash = groups.empty() ? Digest{} : spookyDigest(childHashes);
    appendBytes(headers, propertiesHash.bytes);
    appendBytes(headers, childrenHash.bytes);

    OgawaWriter& ogawa = archive.ogawa();
    const Ref headersRef = ogawa.writeData(headers);
    std::vector<Ref> refs;
    refs.reserve(groups.size() + 2);
    // Group order is the properties compound first, then each child's group in creation order,
    // then the header block last.
    refs.push_back(writeCompoundGroup(archive, properties));
    refs.insert(refs.end(), groups.begin(), groups.end());
    refs.push_back(headersRef);

    WrittenObject written{objectName, objectMetadata, ogawa.writeGroup(refs), {}};
    // The object hash covers the children's hashes, the properties hash, the metadata, then the
    // name, in that order; any change here alters every hash above this object.
    Bytes hashed = childHashes;
    appendBytes(hashed, propertiesHash.bytes);
    appendBytes(hashed, objectMetadata);
    appendBytes(hashed, objectName);
    written.hash = spookyDigest(hashed);
    // The top object has no parent; its result goes only to close().
    if (parent) {
        parent->adoptChild(slotInParent, written);
    }
    return written;
}

}  // namespace Kavri::Alembic
