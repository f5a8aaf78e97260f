#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/alembic/byte_buffer.h"

namespace Kavri::Alembic {

// "key=value" pairs sorted by key byte-wise and joined with ';'.
std::string metadataString(std::vector<std::pair<std::string, std::string>> entries);

// Headers refer to their metadata by a one-byte index into a table stored once per archive.
class MetadataTable {
public:
    static constexpr std::uint8_t kInline = 255;  // metadata stored in the header itself

    // 0 for the empty string; table entries are numbered in order of first use.
    std::uint8_t indexOf(const std::string& metadata);
    // Each entry as a length byte and its text, in index order.
    Bytes serialise() const;

private:
    static constexpr std::size_t kMaxEntries = 254;
    static constexpr std::size_t kMaxLength = 255;

    std::vector<std::string> entries;
};

}  // namespace Kavri::Alembic
