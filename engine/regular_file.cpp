#include "engine/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Kavri {

namespace {

// Owns one descriptor for the length of a read.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

// Checked by name first, so nothing but a regular file is ever opened (opening a device can
// act on it); checked again on the descriptor, since the name may have changed in between.
// Non-blocking, so a FIFO put there meanwhile opens at once and is then refused.
RegularFile::Status openRegular(const std::string& path, Descriptor& file, std::size_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return RegularFile::Status::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        return RegularFile::Status::NotRegular;
    }
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        return RegularFile::Status::CannotOpen;
    }
    if (::fstat(file.fd, &info) != 0) {
        return RegularFile::Status::ReadFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        return RegularFile::Status::NotRegular;
    }
    size = static_cast<std::size_t>(info.st_size);
    return RegularFile::Status::Read;
}

// Reads until the end of the file or until more than `limit` bytes came.
RegularFile::Status readUpTo(int fd, std::size_t expected, std::size_t limit,
                             std::vector<std::uint8_t>& bytes, bool& over) {
    // One byte more than expected, so the end is seen by the first short read.
    bytes.resize(std::min(expected, limit) + 1);
    std::size_t size = 0;
    over = false;
    for (;;) {
        if (size == bytes.size()) {
            if (size > limit) {
                over = true;
                break;
            }
            bytes.resize(std::min(limit + 1, 2 * size));
        }
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return RegularFile::Status::ReadFailed;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(std::min(size, limit));
    return RegularFile::Status::Read;
}

}  // namespace

RegularFile::Status RegularFile::read(const std::string& path, std::size_t maxBytes,
                                      std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    Descriptor file(-1);
    std::size_t size = 0;
    Status status = openRegular(path, file, size);
    if (status != Status::Read) {
        return status;
    }
    if (size > maxBytes) {
        return Status::TooLarge;
    }
    bool over = false;
    status = readUpTo(file.fd, size, maxBytes, bytes, over);
    if (over) {
        bytes.clear();
        return Status::TooLarge;
    }
    return status;
}

RegularFile::Status RegularFile::readHead(const std::string& path, std::size_t count,
                                          std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    Descriptor file(-1);
    std::size_t size = 0;
    const Status status = openRegular(path, file, size);
    if (status != Status::Read) {
        return status;
    }
    bool over = false;
    return readUpTo(file.fd, std::min(size, count), count, bytes, over);
}

}  // namespace Kavri
