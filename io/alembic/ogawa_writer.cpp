/*
 * Writes an Ogawa archive strictly forward. The constructor creates the file and writes a
 * placeholder header. writeData and writeGroup each append a size or count word plus its payload,
 * and return the offset where they began. Writes smaller than the buffer collect in `pending`;
 * larger ones are written with pwrite straight at `flushedEnd`. close() flushes, patches the root
 * offset and frozen flag at fixed header positions, and closes the file. Every write first checks
 * that the descriptor is still open and that the calling process created the file.
 */
#include "io/alembic/ogawa_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

namespace Kavri::Alembic {

namespace {

// Not frozen, and no root yet: both are written when the archive is complete.
constexpr std::uint8_t kHeader[kHeaderSize] = {'O', 'g', 'a', 'w', 'a', 0x00, 0x00, 0x01,
                                               0,   0,   0,   0,   0,   0,    0,    0};
// Small blocks are gathered up to this size; larger ones go straight to the file.
constexpr std::size_t kBufferSize = 64 * 1024;

// Writes all of bytes at offset; false on any error but an interrupted call.
bool writeFully(int fd, std::uint64_t offset, const void* bytes, std::size_t size) {
    // Loops because pwrite may write fewer bytes than asked; each pass advances the source
    // pointer, the remaining size and the file offset by what was written.
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, next, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero counts as failure as well as a negative one, so a call that keeps
        // writing nothing cannot spin forever.
        if (written <= 0) {
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

OgawaWriter::OgawaWriter(const std::string& path)
    : filePath(path),
      fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      owner(::getpid()) {
    if (fd < 0) {
        throw std::runtime_error("Could not open file: " + path);
    }
    pending.reserve(kBufferSize);
    // The header goes through write() so that `offset` and `flushedEnd` both count its 16 bytes,
    // and the first block's reference is 16.
    write(kHeader, sizeof(kHeader));
}

OgawaWriter::~OgawaWriter() {
    if (fd < 0) {
        return;
    }
    // The result is ignored because a destructor cannot report it. In a forked child the buffered
    // bytes are dropped rather than written over the parent's data.
    if (ownedByThisProcess()) {
        writeFully(fd, flushedEnd, pending.data(), pending.size());
    }
    ::close(fd);
}

bool OgawaWriter::ownedByThisProcess() const {
    return ::getpid() == owner;
}

Ref OgawaWriter::writeData(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    const std::uint64_t size = head.size() + tail.size();
    if (size == 0) {
        return kEmptyData;
    }
    // The reference is the offset of the size word that precedes the payload, tagged with
    // kDataFlag to tell data from groups.
    const Ref ref = offset | kDataFlag;
    // The 64-bit size is written in host byte order, followed by head and then tail with no gap.
    write(&size, sizeof(size));
    write(head.data(), head.size());
    write(tail.data(), tail.size());
    return ref;
}

Ref OgawaWriter::writeGroup(std::span<const Ref> children) {
    if (children.empty()) {
        return kEmptyGroup;
    }
    // A group's reference is the offset of its count word, untagged; the children follow as raw
    // 64-bit references.
    const Ref ref = offset;
    const std::uint64_t count = children.size();
    write(&count, sizeof(count));
    write(children.data(), children.size_bytes());
    return ref;
}

void OgawaWriter::close(Ref root) {
    // Flushing first means every block is on disk before the root offset and frozen flag claim the
    // file is complete.
    flush();
    writeAt(kRootOffset, &root, sizeof(root));
    // Only a file whose every block and root offset are written may carry the flag.
    writeAt(kFrozenFlagOffset, &kFrozen, 1);
    // `fd` becomes -1 before close() can fail, so a throw here still leaves the writer closed and
    // the destructor does not close the descriptor again.
    const int closing = std::exchange(fd, -1);
    if (::close(closing) != 0) {
        throw std::runtime_error("Could not write file: " + filePath);
    }
}

void OgawaWriter::write(const void* bytes, std::size_t size) {
    if (size == 0) {
        return;
    }
    requireOpenInOwner();
    // Example: with 60 KiB pending, an 8 KiB block overflows 64 KiB, so pending is flushed first
    // and the block then starts a fresh buffer.
    if (pending.size() + size > kBufferSize) {
        flush();
    }
    // A block of at least 64 KiB bypasses the buffer. The flush above has already emptied pending,
    // so writing at `flushedEnd` keeps the file in order.
    if (size >= kBufferSize) {
        if (!writeFully(fd, flushedEnd, bytes, size)) {
            throw std::runtime_error("Could not write file: " + filePath);
        }
        flushedEnd += size;
    } else {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        pending.insert(pending.end(), first, first + size);
    }
    // `offset` advances on both paths, so the next reference still equals the block's final
    // position in the file.
    offset += size;
}

// Patches bytes already in place without moving `offset` or `flushedEnd`.
void OgawaWriter::writeAt(std::uint64_t at, const void* bytes, std::size_t size) {
    requireOpenInOwner();
    if (!writeFully(fd, at, bytes, size)) {
        throw std::runtime_error("Could not write file: " + filePath);
    }
}

void OgawaWriter::flush() {
    requireOpenInOwner();
    if (!writeFully(fd, flushedEnd, pending.data(), pending.size())) {
        throw std::runtime_error("Could not write file: " + filePath);
    }
    flushedEnd += pending.size();
    pending.clear();
}

void OgawaWriter::requireOpenInOwner() const {
    if (fd < 0) {
        throw std::logic_error("Ogawa file already closed: " + filePath);
    }
    if (!ownedByThisProcess()) {
        throw std::logic_error("Ogawa file " + filePath + " belongs to process " +
                               std::to_string(owner) + ", not to this one");
    }
}

}  // namespace Kavri::Alembic
