#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/alembic/byte_view.h"
#include "io/alembic/mapped_file.h"

namespace Kavri::Alembic {

// The Ogawa container of a mapped archive: groups (lists of child references) and data blocks.
// Every offset and count is checked against the file's size before it is used, and anything
// that does not fit throws std::invalid_argument naming the archive and what is wrong.
class OgawaReader {
public:
    explicit OgawaReader(const std::string& path);

    std::uint64_t root() const { return rootGroup; }
    std::size_t fileSize() const { return file.bytes().size; }

    static bool isData(std::uint64_t ref);
    // The child references of the group `ref`; an empty group has none.
    std::vector<std::uint64_t> children(std::uint64_t ref) const;
    // The payload of the data block `ref`; empty data has none.
    ByteView data(std::uint64_t ref) const;
    // Only the payload's size, read without touching the payload.
    std::uint64_t dataSize(std::uint64_t ref) const;

    // A std::invalid_argument saying that the archive is truncated or corrupt, and why.
    std::invalid_argument corrupt(const std::string& why) const;
    const std::string& path() const { return file.path(); }

private:
    std::uint64_t readWord(std::uint64_t offset, const char* what) const;

    MappedFile file;
    std::uint64_t rootGroup = 0;
};

}  // namespace Kavri::Alembic
