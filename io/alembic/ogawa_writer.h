#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/alembic/archive_layout.h"

namespace Kavri::Alembic {

// The Ogawa container: a 16-byte header followed by data blocks and groups, each written once
// and never revisited, except the header's root offset and frozen flag which complete the file.
//
// Only the process that created the file writes to it. Blocks go to their own offsets through
// a buffer of this object's (no stdio, no shared file position), so a forked child that holds a
// copy can neither flush it at exit nor move where its parent writes; in the child every write
// to the file throws and destruction only closes the child's descriptor.
class OgawaWriter {
public:
    // Creates or truncates the file; throws std::runtime_error "Could not open file: <path>".
    explicit OgawaWriter(const std::string& path);
    // Closes the file without completing it; what is buffered is written if this process
    // created the file, dropped otherwise.
    ~OgawaWriter();
    OgawaWriter(const OgawaWriter&) = delete;
    OgawaWriter& operator=(const OgawaWriter&) = delete;

    // One data block holding head followed by tail; an empty payload is not written.
    Ref writeData(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail = {});
    // A group of child references; a group without children is not written.
    Ref writeGroup(std::span<const Ref> children);
    // Points the header at the root group, then sets the frozen flag that marks the file
    // complete, and closes it.
    void close(Ref root);
    // Writes what is buffered; the header stays incomplete until close().
    void flush();

    bool isOpen() const { return fd >= 0; }
    // False in a process forked from the one that created the file.
    bool ownedByThisProcess() const;
    const std::string& path() const { return filePath; }

private:
    void write(const void* bytes, std::size_t size);
    void writeAt(std::uint64_t offset, const void* bytes, std::size_t size);
    void requireOpenInOwner() const;

    std::string filePath;
    int fd = -1;
    pid_t owner = 0;
    std::vector<std::uint8_t> pending;  // bytes after flushedEnd, not yet in the file
    std::uint64_t flushedEnd = 0;
    std::uint64_t offset = 0;  // end of the file once pending is written
};

}  // namespace Kavri::Alembic
