/*
 * Deduplicates sample blocks. A sample matching an earlier one in byte size and key reuses that
 * block's reference; otherwise the key and values are written as one data block and remembered.
 */
#include "io/alembic/sample_store.h"

namespace Kavri::Alembic {

StoredSample SampleStore::store(OgawaWriter& ogawa, std::span<const std::uint8_t> values,
                                const Digest& key, std::size_t podSize) {
    // Empty values return kEmptyData with a count of zero and are not recorded.
    if (values.empty()) {
        return {};
    }
    const Id id{values.size(), key};
    if (const auto found = blocks.find(id); found != blocks.end()) {
        return found->second;
    }
    // The count uses the first writer's POD size; later matches return it unchanged.
    const StoredSample stored{ogawa.writeData(key.bytes, values), values.size() / podSize};
    blocks.emplace(id, stored);
    return stored;
}

}  // namespace Kavri::Alembic
