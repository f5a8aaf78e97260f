#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "io/temporary_name.h"

namespace Kavri {

namespace {

constexpr int kNameAttempts = 100;

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A device or pipe has no old content to keep and can't be renamed over: it is written as it
// is. Opened without waiting, so a FIFO that nobody reads is refused rather than hung on.
AtomicFile::Status writeInPlace(const std::filesystem::path& target, const void* data,
                                std::size_t size) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return AtomicFile::Status::CannotCreate;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    ok = ok && writeAll(fd, static_cast<const char*>(data), size);
    ok = (::close(fd) == 0) && ok;
    return ok ? AtomicFile::Status::Written : AtomicFile::Status::WriteFailed;
}

// Makes the rename itself durable; a folder that can't be synced changes nothing written.
void syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

AtomicFile::Status AtomicFile::write(const std::string& path, const void* data, std::size_t size) {
    std::filesystem::path target(path);
    std::error_code ec;
    // Writing through a link replaces the file it names, as writing in place did.
    if (std::filesystem::is_symlink(target, ec)) {
        const std::filesystem::path resolved = std::filesystem::canonical(target, ec);
        if (!ec) {
            target = resolved;
        }
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return writeInPlace(target, data, size);
    }
    if (target.filename().empty()) {
        return Status::CannotCreate;
    }

    const std::filesystem::path folder = target.parent_path();
    const std::string stem = TemporaryName::stem(target.filename().string());
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = folder / TemporaryName::next(stem);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return Status::CannotCreate;
        }
    }
    if (fd < 0) {
        return Status::CannotCreate;
    }
    // The replacement keeps the permissions the old file had.
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Status::WriteFailed;
    }
    syncFolder(folder);
    return Status::Written;
}

void AtomicFile::writeText(const std::string& path, const std::string& text) {
    switch (write(path, text.data(), text.size())) {
        case Status::Written:
            return;
        case Status::CannotCreate:
            throw std::runtime_error("Could not open file: " + path);
        case Status::WriteFailed:
            break;
    }
    throw std::runtime_error("Could not write file: " + path);
}

}  // namespace Kavri
