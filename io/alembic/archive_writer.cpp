/*
 * Builds an Ogawa archive in two phases. The constructor opens the file and writes the two version
 * words at once, so their references exist before any object or property block. close() then
 * finishes the top object, writes the archive metadata, the time-sampling table and the metadata
 * table, and closes the file with a root group of these six references.
 */
#include "io/alembic/archive_writer.h"

#include "io/alembic/library_error.h"

namespace Kavri::Alembic {

namespace {

constexpr std::int32_t kLayoutVersion = 0;
// Readers require at least 9999; the files match those of release 1.8.8.
constexpr std::int32_t kLibraryVersion = 10808;

// Any failure to create the file is rethrown in the library's wording, with the original message
// kept as the cause.
OgawaWriter openFile(const std::string& path) {
    try {
        return OgawaWriter(path);
    } catch (const std::exception& e) {
        throw libraryError("OArchive::OArchive( iFileName )", e.what());
    }
}

Bytes int32Bytes(std::int32_t value) {
    Bytes out;
    appendPod(out, value);
    return out;
}

}  // namespace

std::string ArchiveWriter::defaultVersionText() {
    return "Alembic 1.8.8 (built " __DATE__ " " __TIME__ ")";
}

ArchiveWriter::ArchiveWriter(const std::string& path, const std::string& versionText)
    : ogawaFile(openFile(path)),
      archiveMetadata(metadataString({{"_ai_AlembicVersion", versionText}})),
      topObject(*this) {
    layoutVersion = ogawaFile.writeData(int32Bytes(kLayoutVersion));
    libraryVersion = ogawaFile.writeData(int32Bytes(kLibraryVersion));
}

void ArchiveWriter::close() {
    // The top object is finished with no properties of its own; its children must already have
    // handed their results to it through their own finish().
    const WrittenObject top = topObject.finish({});
    const std::uint8_t* text = reinterpret_cast<const std::uint8_t*>(archiveMetadata.data());
    // The archive's own metadata is always inline, never through the table.
    const Ref metadata = ogawaFile.writeData({text, archiveMetadata.size()});
    const Ref samplings = ogawaFile.writeData(timeSamplingTable.serialise());
    const Ref table = ogawaFile.writeData(metadataIndex.serialise());
    // Each entry is identified by its position in this group, so reordering these six references
    // changes which block sits where.
    const Ref root[] = {layoutVersion, libraryVersion, top.group, metadata, samplings, table};
    ogawaFile.close(ogawaFile.writeGroup(root));
}

}  // namespace Kavri::Alembic
