/*
 * Opens a mapped file and checks that it is a closed Ogawa container before handing out
 * references. The header must carry the signature, version 1 and the frozen flag, and must name a
 * root group. A reference with the data flag set points at a length-prefixed data block; any other
 * points at a group, a count word followed by that many child references. Every count and length
 * read from the file is checked against the file size before it is used.
 */
#include "io/alembic/ogawa_reader.h"

#include <cstring>
#include <stdexcept>

#include "io/alembic/archive_layout.h"

namespace Kavri::Alembic {

namespace {

// Alembic's other back end writes HDF5 files, which start with this signature.
constexpr std::uint8_t kHdf5Magic[] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

bool startsWith(ByteView bytes, const void* magic, std::size_t size) {
    return bytes.size >= size && std::memcmp(bytes.bytes, magic, size) == 0;
}

}  // namespace

OgawaReader::OgawaReader(const std::string& path) : file(path) {
    const ByteView bytes = file.bytes();
    // HDF5 is tested first so that such files get a message naming their format instead of the
    // generic one.
    if (startsWith(bytes, kHdf5Magic, sizeof(kHdf5Magic))) {
        throw std::invalid_argument(path +
                                    " is an HDF5 Alembic archive; only Ogawa archives are read "
                                    "(write it again as Ogawa)");
    }
    if (!startsWith(bytes, kOgawaMagic, sizeof(kOgawaMagic))) {
        throw std::invalid_argument(path + " is not an Alembic archive (no Ogawa signature)");
    }
    // A file can carry the signature yet end before the fields read next, so the full header
    // length is required before any of them is read.
    if (bytes.size < kHeaderSize) {
        throw corrupt("the file ends inside its 16-byte header");
    }
    if (std::memcmp(bytes.bytes + kVersionOffset, kVersion, sizeof(kVersion)) != 0) {
        throw corrupt("the Ogawa container version is not 1");
    }
    if (bytes.bytes[kFrozenFlagOffset] != kFrozen) {
        throw corrupt("the archive was not closed after writing");
    }
    rootGroup = readWord(kRootOffset, "root group offset");
    // Zero is the empty group, so a root of zero is refused along with a data reference.
    if (isData(rootGroup) || rootGroup == 0) {
        throw corrupt("the root is not a group");
    }
}

bool OgawaReader::isData(std::uint64_t ref) {
    return (ref & kDataFlag) != 0;
}

std::invalid_argument OgawaReader::corrupt(const std::string& why) const {
    return std::invalid_argument(path() + " is a truncated or corrupt Alembic archive: " + why);
}

std::uint64_t OgawaReader::readWord(std::uint64_t offset, const char* what) const {
    const ByteView bytes = file.bytes();
    // The test is split so offset plus eight cannot overflow: an offset past the file fails the
    // first half before the subtraction runs.
    if (offset > bytes.size || bytes.size - offset < sizeof(std::uint64_t)) {
        throw corrupt(std::string(what) + " at byte " + std::to_string(offset) +
                      " lies past the end of the file (" + std::to_string(bytes.size) + " bytes)");
    }
    std::uint64_t word = 0;
    file.readAt(offset, &word, sizeof(word));
    return word;
}

std::vector<std::uint64_t> OgawaReader::children(std::uint64_t ref) const {
    if (isData(ref)) {
        throw corrupt("a data block stands where a group belongs");
    }
    if (ref == 0) {
        return {};
    }
    // readWord has confirmed eight bytes at ref, so the room computation cannot wrap; e.g. a group
    // at byte 100 of a 140-byte file has room for (140-100-8)/8 = 4 children.
    const std::uint64_t count = readWord(ref, "a group");
    // Checked before anything is allocated for the children.
    const std::uint64_t room = (fileSize() - ref - sizeof(std::uint64_t)) / sizeof(std::uint64_t);
    if (count > room) {
        throw corrupt("a group at byte " + std::to_string(ref) + " claims " +
                      std::to_string(count) + " children, past the end of the file");
    }
    std::vector<std::uint64_t> refs(count);
    if (count > 0) {
        std::memcpy(refs.data(), file.bytes().bytes + ref + sizeof(std::uint64_t),
                    count * sizeof(std::uint64_t));
    }
    return refs;
}

std::uint64_t OgawaReader::dataSize(std::uint64_t ref) const {
    if (!isData(ref)) {
        throw corrupt("a group stands where a data block belongs");
    }
    // Clearing the flag leaves the block's file offset; offset 0 is the empty data block, which
    // has no size word to read.
    const std::uint64_t offset = ref & ~kDataFlag;
    if (offset == 0) {
        return 0;
    }
    const std::uint64_t size = readWord(offset, "a data block");
    // The size word at offset was just read, so this subtraction cannot wrap either.
    if (size > fileSize() - offset - sizeof(std::uint64_t)) {
        throw corrupt("a data block at byte " + std::to_string(offset) + " claims " +
                      std::to_string(size) + " bytes, past the end of the file");
    }
    return size;
}

ByteView OgawaReader::data(std::uint64_t ref) const {
    const std::uint64_t size = dataSize(ref);
    // An empty block yields a null view rather than a pointer into the file.
    if (size == 0) {
        return {};
    }
    const std::uint64_t offset = ref & ~kDataFlag;
    return {file.bytes().bytes + offset + sizeof(std::uint64_t), static_cast<std::size_t>(size)};
}

}  // namespace Kavri::Alembic
