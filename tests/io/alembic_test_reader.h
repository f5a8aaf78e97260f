/*
 * Archive parses a whole archive when it is built. OgawaFile holds the file's bytes and resolves
 * references, each a 64-bit offset whose top bit marks a data block rather than a group. Archive
 * walks the root group into version numbers, time samplings, a metadata table and a tree of Object
 * and Property records, while Cursor reads the headers packed into each data block. Sample values
 * are not read then: sample and values fetch one property's block on demand through the group
 * references kept in Property::slots. Reads go through bounds checks, so a malformed archive
 * surfaces in a test as std::runtime_error.
 */
#pragma once

// Test-only reader of Alembic (Ogawa) archives: follows the container and the object and
// property layout far enough to check what the exporter writes. Malformed input throws.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kavri::AlembicTest {

// Top bit of a 64-bit reference: set for a data block, clear for a group; the remaining bits are
// the byte offset into the file.
constexpr std::uint64_t kDataFlag = 0x8000000000000000ULL;

class OgawaFile {
public:
    explicit OgawaFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot open " + path);
        }
        // The whole file is kept in memory, and every later reference is an offset into this
        // vector.
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // At least 16 bytes are needed: the five magic bytes, byte 5 that frozen() reads, bytes 6
        // and 7 that must be 0 and 1, and the root reference at offset 8.
        if (content.size() < 16 || std::memcmp(content.data(), "Ogawa", 5) != 0 ||
            content[6] != 0 || content[7] != 1) {
            throw std::runtime_error("not an Ogawa file: " + path);
        }
    }

    const std::vector<std::uint8_t>& bytes() const { return content; }
    // Only 0xff here counts as a finished file; Archive refuses any other value.
    bool frozen() const { return content[5] == 0xff; }
    // The root group's reference sits at offset 8, read in host byte order by read's memcpy.
    std::uint64_t root() const { return read<std::uint64_t>(8); }

    template <typename T>
    T read(std::uint64_t offset) const {
        // Checked before the memcpy, so a reference past the end throws instead of reading beyond
        // the vector.
        if (offset + sizeof(T) > content.size()) {
            throw std::runtime_error("read past end of file");
        }
        T value;
        std::memcpy(&value, content.data() + offset, sizeof(T));
        return value;
    }

    static bool isData(std::uint64_t ref) { return (ref & kDataFlag) != 0; }

    // A group at offset ref is a uint64 child count followed by that many uint64 references; a
    // zero reference stands for an empty group, but a stored count of zero is refused.
    std::vector<std::uint64_t> group(std::uint64_t ref) const {
        if (isData(ref)) {
            throw std::runtime_error("expected a group");
        }
        if (ref == 0) {
            return {};
        }
        const auto count = read<std::uint64_t>(ref);
        if (count == 0) {
            throw std::runtime_error("group written with no children");
        }
        std::vector<std::uint64_t> children(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            children[i] = read<std::uint64_t>(ref + 8 + 8 * i);
        }
        return children;
    }

    // With its flag removed, a data reference points to a uint64 byte count followed by the
    // payload. Offset 0 stands for an empty block, and a stored size of zero is refused. Example:
    // reference kDataFlag | 64 with 12 stored at offset 64 returns bytes 72 to 83.
    std::vector<std::uint8_t> data(std::uint64_t ref) const {
        if (!isData(ref)) {
            throw std::runtime_error("expected data");
        }
        const std::uint64_t offset = ref & ~kDataFlag;
        if (offset == 0) {
            return {};
        }
        const auto size = read<std::uint64_t>(offset);
        if (size == 0) {
            throw std::runtime_error("data written with no payload");
        }
        if (offset + 8 + size > content.size()) {
            throw std::runtime_error("data past end of file");
        }
        return {content.begin() + static_cast<long>(offset + 8),
                content.begin() + static_cast<long>(offset + 8 + size)};
    }

private:
    std::vector<std::uint8_t> content;
};

// Sequential reads from one payload.
class Cursor {
public:
    // Keeps a reference to bytes, which must outlive the cursor; end caps the readable region
    // below the vector's size, as readObject does to keep the trailing hashes out, and by default
    // the whole vector is readable.
    explicit Cursor(const std::vector<std::uint8_t>& bytes, std::size_t end = SIZE_MAX)
        : content(bytes), limit(std::min(end, bytes.size())) {}

    template <typename T>
    T take() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, content.data() + position, sizeof(T));
        position += sizeof(T);
        return value;
    }
    // Reads an unsigned integer 1 or 2 bytes wide, or 4 for any other width, widened to uint32.
    std::uint32_t takeSized(int width) {
        return width == 1   ? take<std::uint8_t>()
               : width == 2 ? take<std::uint16_t>()
                            : take<std::uint32_t>();
    }
    std::string takeString(std::size_t size) {
        need(size);
        std::string s(content.begin() + static_cast<long>(position),
                      content.begin() + static_cast<long>(position + size));
        position += size;
        return s;
    }
    // True only when every byte up to the limit has been consumed, which is how callers detect
    // leftover header bytes.
    bool done() const { return position == limit; }

private:
    void need(std::size_t n) const {
        if (position + n > limit) {
            throw std::runtime_error("header runs past its payload");
        }
    }
    const std::vector<std::uint8_t>& content;
    std::size_t limit;
    std::size_t position = 0;
};

// One property as its compound's header block describes it, with bit fields of info already split
// out by readCompound.
struct Property {
    std::string name;
    std::string metadata;
    std::uint32_t info = 0;
    int kind = 0;  // 0 compound, 1 scalar, 2 array
    // Set when the kind bits are 3, which readCompound also treats as an array.
    bool scalarLike = false;
    bool homogeneous = false;
    bool constant = false;
    int pod = 0;
    int extent = 0;
    // Bits 2 and 3 of info; they choose the 1, 2 or 4 byte width of the header's sized fields.
    int sizeHint = 0;
    std::uint32_t sampleCount = 0;
    // Stored sample range; 0 and 0 mean one stored slot serves every index, as Archive::sample
    // maps them.
    std::uint32_t firstChanged = 0;
    std::uint32_t lastChanged = 0;
    std::uint32_t timeSamplingIndex = 0;
    std::vector<std::uint64_t> slots;  // the property group's children
    std::vector<Property> children;    // compounds only

    const Property& child(const std::string& childName) const {
        for (const Property& p : children) {
            if (p.name == childName) {
                return p;
            }
        }
        throw std::runtime_error("no property " + childName + " in " + name);
    }
    // Arrays take two group children per stored sample, of which sample reads the first of each
    // pair, so an array's count is halved.
    std::size_t storedSlots() const { return kind == 2 ? slots.size() / 2 : slots.size(); }
};

// One node of the object tree: properties come from the object group's first child, children from
// the middle ones, and the two hashes from the last 32 bytes of its header block.
struct Object {
    std::string name;
    std::string metadata;
    std::vector<Property> properties;
    std::vector<Object> children;
    std::array<std::uint8_t, 16> propertiesHash{};
    std::array<std::uint8_t, 16> childrenHash{};

    const Property& property(const std::string& propertyName) const {
        for (const Property& p : properties) {
            if (p.name == propertyName) {
                return p;
            }
        }
        throw std::runtime_error("no property " + propertyName + " on " + name);
    }
};

// One record of the time-sampling block, field for field as readTimeSamplings reads it.
struct TimeSampling {
    std::uint32_t maxSamples = 0;
    double timePerCycle = 0;
    std::vector<double> storedTimes;
};

// A stored sample block split into its leading 16-byte key and the value bytes after it; both stay
// empty for an empty block.
struct Sample {
    std::array<std::uint8_t, 16> key{};
    std::vector<std::uint8_t> values;
};

class Archive {
public:
    // Root group children in the order used here: 0 and 1 the two int32 versions, 2 the top
    // object, 3 the archive metadata text, 4 the time samplings and 5 the metadata table.
    explicit Archive(const std::string& path) : ogawaFile(path) {
        if (!ogawaFile.frozen()) {
            throw std::runtime_error("Ogawa file not cleanly closed");
        }
        const auto root = ogawaFile.group(ogawaFile.root());
        if (root.size() < 6) {
            throw std::runtime_error("Invalid Alembic file.");
        }
        layoutVersion = int32Of(ogawaFile.data(root[0]));
        libraryVersion = int32Of(ogawaFile.data(root[1]));
        const auto metadataBytes = ogawaFile.data(root[3]);
        archiveMetadata.assign(metadataBytes.begin(), metadataBytes.end());
        readTimeSamplings(ogawaFile.data(root[4]));
        // Slot 0 of the table is the empty string, so table entries are reached from index 1; each
        // entry is a one-byte length followed by its text.
        metadataTable.push_back("");
        const auto table = ogawaFile.data(root[5]);
        Cursor c(table);
        while (!c.done()) {
            metadataTable.push_back(c.takeString(c.take<std::uint8_t>()));
        }
        // Read last because object and property headers resolve their metadata indices against the
        // table built above.
        top = readObject(root[2], "", "");
    }

    const OgawaFile& file() const { return ogawaFile; }

    // Maps a sample index to a stored slot: indices before firstChanged share slot 0, those from
    // firstChanged on get one slot each, and those at or after lastChanged reuse the last slot.
    // Example: firstChanged 1 and lastChanged 2 over 4 samples map indices 0, 1, 2, 3 to slots 0,
    // 1, 2, 2.
    Sample sample(const Property& p, std::uint32_t index) const {
        if (p.kind == 0) {
            throw std::runtime_error("compounds hold no samples");
        }
        if (index >= p.sampleCount) {
            throw std::runtime_error("sample index out of range");
        }
        std::size_t slot = 0;
        if (p.firstChanged != 0 || p.lastChanged != 0) {
            if (index >= p.lastChanged) {
                slot = p.lastChanged - p.firstChanged + 1;
            } else if (index >= p.firstChanged) {
                slot = index - p.firstChanged + 1;
            }
        }
        // For an array, slot s lives at group child 2s, the first of its pair.
        const std::size_t child = p.kind == 2 ? 2 * slot : slot;
        if (child >= p.slots.size()) {
            throw std::runtime_error("missing sample slot");
        }
        const auto payload = ogawaFile.data(p.slots[child]);
        Sample s;
        // An empty block yields a sample with an empty key and no values.
        if (payload.empty()) {
            return s;
        }
        if (payload.size() < 16) {
            throw std::runtime_error("sample block without key");
        }
        std::memcpy(s.key.data(), payload.data(), 16);
        s.values.assign(payload.begin() + 16, payload.end());
        return s;
    }

    // Copies the value bytes into Ts in host byte order; a byte count that is not a multiple of
    // sizeof(T) throws, and an empty sample gives an empty vector.
    template <typename T>
    std::vector<T> values(const Property& p, std::uint32_t index) const {
        const Sample s = sample(p, index);
        if (s.values.size() % sizeof(T) != 0) {
            throw std::runtime_error("ragged sample");
        }
        std::vector<T> out(s.values.size() / sizeof(T));
        if (!out.empty()) {
            std::memcpy(out.data(), s.values.data(), s.values.size());
        }
        return out;
    }

    std::int32_t layoutVersion = 0;
    std::int32_t libraryVersion = 0;
    std::string archiveMetadata;
    std::vector<TimeSampling> timeSamplings;
    std::vector<std::string> metadataTable;
    Object top;

private:
    // Reads the block's first four bytes; a shorter block throws, and any bytes after them are
    // ignored.
    static std::int32_t int32Of(const std::vector<std::uint8_t>& bytes) {
        Cursor c(bytes);
        return c.take<std::int32_t>();
    }

    // Records follow one another until the block ends: uint32 maxSamples, double timePerCycle,
    // uint32 count and that many doubles; a record cut short throws.
    void readTimeSamplings(const std::vector<std::uint8_t>& bytes) {
        Cursor c(bytes);
        while (!c.done()) {
            TimeSampling ts;
            ts.maxSamples = c.take<std::uint32_t>();
            ts.timePerCycle = c.take<double>();
            ts.storedTimes.resize(c.take<std::uint32_t>());
            for (double& t : ts.storedTimes) {
                t = c.take<double>();
            }
            timeSamplings.push_back(ts);
        }
    }

    // 255 in the index field means the metadata follows inline as a width-sized length and its
    // text instead of coming from the table.
    std::string metadataOf(std::uint32_t index, Cursor& c, int width) {
        if (index == 255) {
            return c.takeString(c.takeSized(width));
        }
        if (index >= metadataTable.size()) {
            throw std::runtime_error("metadata index past table");
        }
        return metadataTable[index];
    }

    // The object group's first child is the property compound and its last the header block; each
    // child between is a child object, described in turn by a uint32 name length, the name and a
    // one-byte metadata index.
    Object readObject(std::uint64_t ref, std::string name, std::string metadata) {
        Object o;
        o.name = std::move(name);
        o.metadata = std::move(metadata);
        const auto children = ogawaFile.group(ref);
        if (children.size() < 2) {
            throw std::runtime_error("object group too small");
        }
        const auto headers = ogawaFile.data(children.back());
        if (headers.size() < 32) {
            throw std::runtime_error("object headers without hashes");
        }
        std::memcpy(o.propertiesHash.data(), headers.data() + headers.size() - 32, 16);
        std::memcpy(o.childrenHash.data(), headers.data() + headers.size() - 16, 16);
        // The cursor stops 32 bytes short so the hashes are not read as headers, and it must reach
        // exactly that point after the last child.
        Cursor c(headers, headers.size() - 32);
        // Child objects are read depth first, each through its own recursive call.
        for (std::size_t i = 1; i + 1 < children.size(); ++i) {
            std::string childName = c.takeString(c.take<std::uint32_t>());
            std::string childMetadata = metadataOf(c.take<std::uint8_t>(), c, 4);
            o.children.push_back(readObject(children[i], childName, childMetadata));
        }
        if (!c.done()) {
            throw std::runtime_error("object headers left over");
        }
        o.properties = readCompound(children[0]);
        return o;
    }

    // As in an object group, the last child is the header block and every other child is one
    // property, described in turn by a uint32 info word and then fields whose width comes from the
    // size hint; an empty group gives no properties.
    std::vector<Property> readCompound(std::uint64_t ref) {
        const auto children = ogawaFile.group(ref);
        if (children.empty()) {
            return {};
        }
        const auto headers = ogawaFile.data(children.back());
        Cursor c(headers);
        std::vector<Property> props;
        for (std::size_t i = 0; i + 1 < children.size(); ++i) {
            Property p;
            p.info = c.take<std::uint32_t>();
            // Kind bits 3 are read as an array that is also marked scalarLike.
            p.kind = static_cast<int>(p.info & 3) == 3 ? 2 : static_cast<int>(p.info & 3);
            p.scalarLike = (p.info & 3) == 3;
            p.sizeHint = static_cast<int>((p.info >> 2) & 3);
            // Size hints 0, 1, 2 and 3 give widths 1, 2, 4 and 4.
            const int width = p.sizeHint == 0 ? 1 : p.sizeHint == 1 ? 2 : 4;
            // Bits 20 to 27 of info hold the metadata index, 255 meaning inline text.
            const std::uint32_t mdIndex = (p.info >> 20) & 0xff;
            if (p.kind != 0) {
                p.pod = static_cast<int>((p.info >> 4) & 0xf);
                p.extent = static_cast<int>((p.info >> 12) & 0xff);
                p.homogeneous = (p.info & 0x400) != 0;
                p.constant = (p.info & 0x800) != 0;
                p.sampleCount = c.takeSized(width);
                // Bit 0x200 stores the changed range. Without it, a non-constant property of n > 1
                // samples is taken to change at every index from 1 to n - 1, and a constant or
                // single-sample one keeps 0 and 0, so every index reads slot 0.
                if (p.info & 0x200) {
                    p.firstChanged = c.takeSized(width);
                    p.lastChanged = c.takeSized(width);
                } else if (!p.constant && p.sampleCount > 1) {
                    p.firstChanged = 1;
                    p.lastChanged = p.sampleCount - 1;
                }
                // Bit 0x100 marks a stored time-sampling index; without it the index stays 0.
                if (p.info & 0x100) {
                    p.timeSamplingIndex = c.takeSized(width);
                }
            }
            p.name = c.takeString(c.takeSized(width));
            p.metadata = metadataOf(mdIndex, c, width);
            if (p.kind == 0) {
                // Compounds recurse, while scalars and arrays keep their group's references for
                // sample to resolve later.
                p.children = readCompound(children[i]);
            } else {
                p.slots = ogawaFile.group(children[i]);
            }
            props.push_back(std::move(p));
        }
        if (!c.done()) {
            throw std::runtime_error("property headers left over");
        }
        return props;
    }

    OgawaFile ogawaFile;
};

}  // namespace Kavri::AlembicTest
