#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "io/atomic_file_steps.h"
#include "io/temporary_name.h"

namespace Kavri {

AtomicFileSeam atomicFileSeam;

namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

// One replacement of a regular file: where it goes and what it holds.
struct Replacement {
    fs::path target;
    fs::path folder;
    std::string stem;
    const char* data;
    std::size_t size;
    std::optional<mode_t> mode;  // the replaced file's, which the new one keeps
};

void reach(AtomicFileStep step) {
    if (atomicFileSeam.onStep != nullptr) {
        atomicFileSeam.onStep(step);
    }
}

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
AtomicFile::Status writeInPlace(const fs::path& target, const void* data, std::size_t size) {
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
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the new file its mode and bytes and flushes them to the disk.
bool fill(int fd, const Replacement& r) {
    bool ok = !r.mode || ::fchmod(fd, *r.mode) == 0;
    ok = ok && writeAll(fd, r.data, r.size);
    reach(AtomicFileStep::Written);
    ok = ok && ::fsync(fd) == 0;
    reach(AtomicFileStep::Synced);
    return ok;
}

// Moves the complete temporary over the target, or removes it when anything failed.
AtomicFile::Status replace(const fs::path& temporary, const Replacement& r, bool ok) {
    reach(AtomicFileStep::Named);
    ok = ok && std::rename(temporary.c_str(), r.target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return AtomicFile::Status::WriteFailed;
    }
    reach(AtomicFileStep::Replaced);
    syncFolder(r.folder);
    return AtomicFile::Status::Written;
}

// Names a complete unnamed file in its folder: through /proc, or by its descriptor where /proc
// is missing (which takes a privilege). Empty when neither can.
std::optional<fs::path> name(int fd, const Replacement& r) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path temporary = r.folder / TemporaryName::next(r.stem);
        int linked =
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno != EEXIST) {
            linked = ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) {
            return temporary;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The bytes go to a file with no name, named only once complete and on the disk, so a save
// killed while writing leaves nothing behind. Empty when the file system has no unnamed files
// or can't name one: the caller then takes a named temporary, which decides any error.
std::optional<AtomicFile::Status> writeUnnamed(const Replacement& r) {
    if (atomicFileSeam.namedOnly) {
        return std::nullopt;
    }
    const int fd = ::open(r.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    reach(AtomicFileStep::Opened);
    if (!fill(fd, r)) {
        ::close(fd);
        return AtomicFile::Status::WriteFailed;
    }
    const std::optional<fs::path> temporary = name(fd, r);
    if (!temporary) {
        ::close(fd);
        return std::nullopt;
    }
    return replace(*temporary, r, ::close(fd) == 0);
}

// A save killed before its rename leaves this temporary behind, for a later save of the same
// target to remove.
AtomicFile::Status writeNamed(const Replacement& r) {
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = r.folder / TemporaryName::next(r.stem);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return AtomicFile::Status::CannotCreate;
        }
    }
    if (fd < 0) {
        return AtomicFile::Status::CannotCreate;
    }
    reach(AtomicFileStep::Opened);
    bool ok = fill(fd, r);
    ok = (::close(fd) == 0) && ok;
    return replace(temporary, r, ok);
}

}  // namespace

AtomicFile::Status AtomicFile::write(const std::string& path, const void* data, std::size_t size) {
    fs::path target(path);
    std::error_code ec;
    // Writing through a link replaces the file it names, as writing in place did.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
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

    // A bare name is in the working directory.
    Replacement r{target,
                  target.has_parent_path() ? target.parent_path() : fs::path("."),
                  TemporaryName::stem(target.filename().string()),
                  static_cast<const char*>(data),
                  size,
                  std::nullopt};
    if (exists) {
        r.mode = old.st_mode & 07777;
    }
    TemporaryName::sweep(r.folder, r.stem);
    if (const std::optional<Status> status = writeUnnamed(r)) {
        return *status;
    }
    return writeNamed(r);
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
