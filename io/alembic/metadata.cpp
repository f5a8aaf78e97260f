/*
 * Builds sorted metadata text and assigns header metadata one-byte indices: 0 for empty text, 1 to
 * 254 for table entries in order of first use, and 255 for text kept inline.
 */
#include "io/alembic/metadata.h"

#include <algorithm>

namespace Kavri::Alembic {

std::string metadataString(std::vector<std::pair<std::string, std::string>> entries) {
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& [key, value] : entries) {
        if (!text.empty()) {
            text += ';';
        }
        text += key + '=' + value;
    }
    return text;
}

std::uint8_t MetadataTable::indexOf(const std::string& metadata) {
    if (metadata.empty()) {
        return 0;
    }
    if (metadata.size() > kMaxLength) {
        return kInline;
    }
    const auto found = std::find(entries.begin(), entries.end(), metadata);
    if (found != entries.end()) {
        return static_cast<std::uint8_t>(found - entries.begin() + 1);
    }
    // Once 254 entries exist, new text goes inline instead of taking an index; e.g. a 255th
    // distinct text gets kInline while the earlier ones keep their numbers.
    if (entries.size() == kMaxEntries) {
        return kInline;
    }
    entries.push_back(metadata);
    return static_cast<std::uint8_t>(entries.size());
}

Bytes MetadataTable::serialise() const {
    Bytes out;
    for (const std::string& entry : entries) {
        // Entries longer than 255 bytes were sent inline by indexOf, so every length stored here
        // fits in one byte.
        appendPod(out, static_cast<std::uint8_t>(entry.size()));
        appendBytes(out, entry);
    }
    return out;
}

}  // namespace Kavri::Alembic
