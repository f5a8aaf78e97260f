#include "io/alembic/metadata.h"

#include <algorithm>

namespace Kavri::Alembic {

std::string metadataString(std::vector<std::pair<std::string, std::string>> entries) {
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& [key, value] : entries) {
        if (!text.empty())
            text += ';';
        text += key + '=' + value;
    }
    return text;
}

std::uint8_t MetadataTable::indexOf(const std::string& metadata) {
    if (metadata.empty())
        return 0;
    if (metadata.size() > kMaxLength)
        return kInline;
    const auto found = std::find(entries_.begin(), entries_.end(), metadata);
    if (found != entries_.end())
        return static_cast<std::uint8_t>(found - entries_.begin() + 1);
    if (entries_.size() == kMaxEntries)
        return kInline;
    entries_.push_back(metadata);
    return static_cast<std::uint8_t>(entries_.size());
}

Bytes MetadataTable::serialise() const {
    Bytes out;
    for (const std::string& entry : entries_) {
        appendPod(out, static_cast<std::uint8_t>(entry.size()));
        appendBytes(out, entry);
    }
    return out;
}

}  // namespace Kavri::Alembic
