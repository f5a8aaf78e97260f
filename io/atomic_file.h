#pragma once

#include <cstddef>
#include <string>

namespace Kavri {

// Replaces a file all at once: the bytes go to a temporary file in the target's folder
// (".<name>.<pid>.<n>.tmp"), are flushed to the disk, and only then is the temporary renamed
// over the target. Any failure removes the temporary and leaves the old file as it was.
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
