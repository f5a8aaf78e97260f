#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace Kavri::Alembic {

// Reference to a block from its parent group: a group's offset, or a data block's offset with
// the top bit set.
using Ref = std::uint64_t;

inline constexpr Ref kEmptyGroup = 0;
inline constexpr Ref kDataFlag = 0x8000000000000000ULL;
inline constexpr Ref kEmptyData = kDataFlag;

// The Ogawa container: a 16-byte header followed by data blocks and groups, each written once
// and never revisited, except the header's root offset and frozen flag which complete the file.
class OgawaWriter {
public:
    // Creates or truncates the file; throws std::runtime_error "Could not open file: <path>".
    explicit OgawaWriter(const std::string& path);

    // One data block holding head followed by tail; an empty payload is not written.
    Ref writeData(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail = {});
    // A group of child references; a group without children is not written.
    Ref writeGroup(std::span<const Ref> children);
    // Points the header at the root group, then sets the frozen flag that marks the file
    // complete, and closes it.
    void close(Ref root);

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void write(const void* bytes, std::size_t size);
    void writeAt(std::uint64_t offset, const void* bytes, std::size_t size);

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::uint64_t offset_ = 0;
};

}  // namespace Kavri::Alembic
