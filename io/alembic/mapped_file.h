#pragma once

#include <cstddef>
#include <string>

#include "io/alembic/byte_view.h"

namespace Kavri::Alembic {

// A regular file mapped read-only for as long as the object lives, so that reading one part of
// a large archive costs the memory of that part only. Refuses anything but a regular file
// (directories, FIFOs, devices such as /dev/zero) with std::invalid_argument, without reading
// or waiting on it; a path that cannot be opened throws std::system_error with its errno.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    ByteView bytes() const { return {start, length}; }
    // Copies `count` bytes at `offset` (inside the file) without touching the mapping: a
    // scattered read of small words then costs no mapped pages around them.
    void readAt(std::size_t offset, void* out, std::size_t count) const;
    const std::string& path() const { return name; }

private:
    std::string name;
    const std::uint8_t* start = nullptr;
    std::size_t length = 0;
    int descriptor = -1;
};

}  // namespace Kavri::Alembic
