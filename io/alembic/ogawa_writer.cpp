#include "io/alembic/ogawa_writer.h"

#include <stdexcept>

namespace Kavri::Alembic {

namespace {

constexpr std::uint8_t kHeader[16] = {'O', 'g', 'a', 'w', 'a', 0x00, 0x00, 0x01,
                                      0,   0,   0,   0,   0,   0,    0,    0};
constexpr long kFrozenFlagOffset = 5;
constexpr long kRootOffset = 8;
constexpr std::uint8_t kFrozen = 0xff;

}  // namespace

OgawaWriter::OgawaWriter(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_)
        throw std::runtime_error("Could not open file: " + path);
    write(kHeader, sizeof(kHeader));
}

Ref OgawaWriter::writeData(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    const std::uint64_t size = head.size() + tail.size();
    if (size == 0)
        return kEmptyData;
    const Ref ref = offset_ | kDataFlag;
    write(&size, sizeof(size));
    write(head.data(), head.size());
    write(tail.data(), tail.size());
    return ref;
}

Ref OgawaWriter::writeGroup(std::span<const Ref> children) {
    if (children.empty())
        return kEmptyGroup;
    const Ref ref = offset_;
    const std::uint64_t count = children.size();
    write(&count, sizeof(count));
    write(children.data(), children.size_bytes());
    return ref;
}

void OgawaWriter::close(Ref root) {
    writeAt(kRootOffset, &root, sizeof(root));
    // Only a file whose every block and root offset are on disk may carry the flag.
    if (std::fflush(file_.get()) != 0)
        throw std::runtime_error("Could not write file: " + path_);
    writeAt(kFrozenFlagOffset, &kFrozen, 1);
    std::FILE* file = file_.release();
    if (std::fclose(file) != 0)
        throw std::runtime_error("Could not write file: " + path_);
}

void OgawaWriter::write(const void* bytes, std::size_t size) {
    if (size == 0)
        return;
    if (!file_)
        throw std::logic_error("Ogawa file already closed: " + path_);
    if (std::fwrite(bytes, 1, size, file_.get()) != size)
        throw std::runtime_error("Could not write file: " + path_);
    offset_ += size;
}

void OgawaWriter::writeAt(std::uint64_t offset, const void* bytes, std::size_t size) {
    if (!file_)
        throw std::logic_error("Ogawa file already closed: " + path_);
    if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, size, file_.get()) != size)
        throw std::runtime_error("Could not write file: " + path_);
}

}  // namespace Kavri::Alembic
