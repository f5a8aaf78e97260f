#pragma once

#include <cstddef>
#include <string>

namespace Kavri {

// Replaces a file all at once: the bytes go to a file without a name in the target's folder,
// are flushed to the disk, and only then is the file named (".<name>.<pid>.<n>.tmp") and
// renamed over the target. A file system without unnamed files gets the named temporary from
// the start. Any failure removes the temporary and leaves the old file as it was; a temporary
// that a killed save left behind is removed by the next save of the same target.
class AtomicFile {
public:
    AtomicFile() = delete;

    enum class Status { Written, CannotCreate, WriteFailed };

    // A target that exists but is not a regular file (a device, a FIFO with a reader) is
    // written in place, never replaced; a directory or a FIFO without a reader can't be
    // created (CannotCreate).
    static Status write(const std::string& path, const void* data, std::size_t size);
    // The same for text, throwing std::runtime_error "Could not open file: " or "Could not
    // write file: " followed by the path.
    static void writeText(const std::string& path, const std::string& text);
};

}  // namespace Kavri
