#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kavri {

// Reads files that end: only regular files, and only up to a size the caller can hold.
// A directory, device, FIFO or socket is refused without being read (a FIFO is never waited
// on), and a file over the limit is refused before a byte of it is read. Files whose size
// the kernel does not report (those under /proc) are cut off at the limit as they are read.
class RegularFile {
public:
    RegularFile() = delete;

    enum class Status { Read, CannotOpen, NotRegular, TooLarge, ReadFailed };

    // Replaces `bytes` with the whole file.
    static Status read(const std::string& path, std::size_t maxBytes,
                       std::vector<std::uint8_t>& bytes);
    // Replaces `bytes` with at most the first `count` bytes of the file, whatever its size.
    static Status readHead(const std::string& path, std::size_t count,
                           std::vector<std::uint8_t>& bytes);
};

}  // namespace Kavri
