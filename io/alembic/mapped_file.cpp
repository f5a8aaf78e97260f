#include "io/alembic/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace Kavri::Alembic {

namespace {

[[noreturn]] void cannotOpen(const std::string& path, int error) {
    throw std::system_error(error, std::generic_category(),
                            "cannot open the Alembic archive " + path);
}

void requireRegular(const struct stat& info, const std::string& path) {
    if (!S_ISREG(info.st_mode)) {
        throw std::invalid_argument(path +
                                    " is not a regular file (a directory, device or FIFO), so "
                                    "it cannot be an Alembic archive");
    }
}

}  // namespace

MappedFile::MappedFile(const std::string& path) : name(path) {
    // Checked by name first so that nothing but a regular file is opened (opening a device can
    // act on it), then on the descriptor, since the name may have changed in between.
    // Non-blocking, so a FIFO put there meanwhile opens at once and is then refused.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        cannotOpen(path, errno);
    }
    requireRegular(info, path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        cannotOpen(path, errno);
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        cannotOpen(path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        requireRegular(info, path);
    }
    length = static_cast<std::size_t>(info.st_size);
    if (length > 0) {
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            cannotOpen(path, error);
        }
        start = static_cast<const std::uint8_t*>(mapped);
    }
    descriptor = fd;
}

void MappedFile::readAt(std::size_t offset, void* out, std::size_t count) const {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The file shrank under the reader: the mapping past its end is gone too.
            throw std::invalid_argument(name + " changed while it was read");
        }
        bytes += n;
        offset += static_cast<std::size_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

MappedFile::~MappedFile() {
    if (start != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(start), length);
    }
    ::close(descriptor);
}

}  // namespace Kavri::Alembic
