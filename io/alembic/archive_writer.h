#pragma once

#include <cstdint>
#include <string>

#include "io/alembic/metadata.h"
#include "io/alembic/object_writer.h"
#include "io/alembic/ogawa_writer.h"
#include "io/alembic/sample_store.h"
#include "io/alembic/time_sampling.h"

namespace Kavri::Alembic {

// An Alembic archive in an Ogawa file. Objects and properties write their blocks through it as
// they go; close() writes the top object and the archive-wide tables and marks the file
// complete. Without close() the file stays unfinished, which readers refuse.
class ArchiveWriter {
public:
    // The version text is recorded in the archive metadata; readers only display it.
    explicit ArchiveWriter(const std::string& path,
                           const std::string& versionText = defaultVersionText());

    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    std::uint32_t addTimeSampling(const TimeSampling& sampling) {
        return timeSamplingTable.add(sampling);
    }
    ObjectWriter& top() { return topObject; }

    // Every object below the top must have been finished before.
    void close();
    bool isOpen() const { return ogawaFile.isOpen(); }
    // False in a forked child: there the archive may only be dropped, never written.
    bool ownedByThisProcess() const { return ogawaFile.ownedByThisProcess(); }
    const std::string& path() const { return ogawaFile.path(); }

    OgawaWriter& ogawa() { return ogawaFile; }
    SampleStore& samples() { return sampleStore; }
    MetadataTable& metadataTable() { return metadataIndex; }
    TimeSamplingTable& timeSamplings() { return timeSamplingTable; }

    // "Alembic 1.8.8 (built <date> <time>)", the date and time of this build.
    static std::string defaultVersionText();

private:
    OgawaWriter ogawaFile;
    std::string archiveMetadata;
    Ref layoutVersion = kEmptyData;
    Ref libraryVersion = kEmptyData;
    SampleStore sampleStore;
    MetadataTable metadataIndex;
    TimeSamplingTable timeSamplingTable;
    ObjectWriter topObject;
};

}  // namespace Kavri::Alembic
