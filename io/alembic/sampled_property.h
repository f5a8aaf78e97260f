#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/alembic/digest.h"
#include "io/alembic/property_header.h"

namespace Kavri::Alembic {

class ArchiveWriter;

// A scalar or array property. Each sample's block goes to disk when it is set; a sample equal
// to the one before only raises the count, so unchanging properties keep a single slot.
class SampledProperty {
public:
    SampledProperty(ArchiveWriter& archive, std::string name, std::string metadata,
                    PropertyKind kind, Pod pod, std::uint32_t extent,
                    std::uint32_t timeSamplingIndex);

    // elementCount: values.size() / (extent * POD size) for arrays, 1 for scalars.
    void set(std::span<const std::uint8_t> values, std::uint64_t elementCount);
    // Repeats the previous sample.
    void setFromPrevious();
    // Writes the property's group; call once, after the last sample.
    WrittenProperty finish();

    std::uint32_t sampleCount() const { return header.sampleCount; }

private:
    struct Sample {
        std::uint64_t size = 0;
        Digest key;
        Ref ref = kEmptyData;
        std::uint64_t elementCount = 0;
    };

    void store(std::span<const std::uint8_t> values, const Sample& sample);
    void addToRunningHash(const Sample& sample);

    ArchiveWriter& archive;
    PropertyHeader header;
    std::vector<Ref> slots;  // data reference of each stored sample slot
    Sample previous;
    Digest runningHash;
};

}  // namespace Kavri::Alembic
