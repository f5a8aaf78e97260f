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
        return timeSamplings_.add(sampling);
    }
    ObjectWriter& top() { return top_; }

    // Every object below the top must have been finished before.
    void close();
    bool isOpen() const { return ogawa_.isOpen(); }
    // False in a forked child: there the archive may only be dropped, never written.
    bool ownedByThisProcess() const { return ogawa_.ownedByThisProcess(); }
    const std::string& path() const { return ogawa_.path(); }

    OgawaWriter& ogawa() { return ogawa_; }
    SampleStore& samples() { return samples_; }
    MetadataTable& metadataTable() { return metadataTable_; }
    TimeSamplingTable& timeSamplings() { return timeSamplings_; }

    // "Alembic 1.8.8 (built <date> <time>)", the date and time of this build.
    static std::string defaultVersionText();

private:
    OgawaWriter ogawa_;
    std::string archiveMetadata_;
    Ref layoutVersion_ = kEmptyData;
    Ref libraryVersion_ = kEmptyData;
    SampleStore samples_;
    MetadataTable metadataTable_;
    TimeSamplingTable timeSamplings_;
    ObjectWriter top_;
};

}  // namespace Kavri::Alembic
