#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "io/alembic/digest.h"
#include "io/alembic/ogawa_writer.h"

namespace Kavri::Alembic {

struct StoredSample {
    Ref ref = kEmptyData;
    // Number of POD values the block held for the property that first wrote it.
    std::uint64_t podCount = 0;
};

// Archive-wide table of written sample blocks: equal samples (same size and key), whatever
// property wrote them, share one block.
class SampleStore {
public:
    // Payload of a sample block: the key, then the value bytes. Empty values are not written.
    StoredSample store(OgawaWriter& ogawa, std::span<const std::uint8_t> values, const Digest& key,
                       std::size_t podSize);

private:
    struct Id {
        std::uint64_t size;
        Digest key;
        bool operator==(const Id&) const = default;
    };
    struct IdHash {
        std::size_t operator()(const Id& id) const { return id.key.word(0) ^ id.size; }
    };

    std::unordered_map<Id, StoredSample, IdHash> blocks;
};

}  // namespace Kavri::Alembic
