#include "io/alembic/archive_writer.h"

#include "io/alembic/library_error.h"

namespace Kavri::Alembic {

namespace {

constexpr std::int32_t kLayoutVersion = 0;
// Readers require at least 9999; the files match those of release 1.8.8.
constexpr std::int32_t kLibraryVersion = 10808;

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
    : ogawa_(openFile(path)),
      archiveMetadata_(metadataString({{"_ai_AlembicVersion", versionText}})),
      top_(*this) {
    layoutVersion_ = ogawa_.writeData(int32Bytes(kLayoutVersion));
    libraryVersion_ = ogawa_.writeData(int32Bytes(kLibraryVersion));
}

void ArchiveWriter::close() {
    const WrittenObject top = top_.finish({});
    const std::uint8_t* text = reinterpret_cast<const std::uint8_t*>(archiveMetadata_.data());
    // The archive's own metadata is always inline, never through the table.
    const Ref metadata = ogawa_.writeData({text, archiveMetadata_.size()});
    const Ref samplings = ogawa_.writeData(timeSamplings_.serialise());
    const Ref table = ogawa_.writeData(metadataTable_.serialise());
    const Ref root[] = {layoutVersion_, libraryVersion_, top.group, metadata, samplings, table};
    ogawa_.close(ogawa_.writeGroup(root));
}

}  // namespace Kavri::Alembic
