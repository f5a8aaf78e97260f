/*
 * Reads the object and property hierarchy of an Ogawa-contained Alembic archive into an
 * ArchiveTree, checking its structure on the way. TreeReader checks the root group and its
 * versions, reads the time samplings and the metadata table, then walks objects recursively from
 * the top object. An object's group holds its property compound first, its child objects next and
 * a headers block last; a compound holds one group per property and a headers block last. Every
 * group read draws on a budget tied to the file size, and nesting is bounded, so shared or cyclic
 * references end in an error. The free functions then resolve metadata keys, look up properties by
 * name, map sample indices to stored blocks and pick a property's time sampling.
 */
#include "io/alembic/archive_tree.h"

#include <stdexcept>

#include "io/alembic/byte_view.h"

namespace Kavri::Alembic {

namespace {

// The root group needs at least this many children.
constexpr std::size_t kRootChildren = 6;
constexpr std::int32_t kLayoutVersion = 0;
// The oldest library version whose Ogawa archives have this layout.
constexpr std::int32_t kOldestLibraryVersion = 9999;
// A metadata index of this value means the metadata follows inline instead of coming from the
// table.
constexpr std::uint32_t kInlineMetadata = 255;
// Objects and compounds nest deeper than this only in a hostile file; the bound keeps the
// recursion off the end of the stack.
constexpr int kMaxDepth = 256;

class TreeReader {
public:
    // The reader owns the file through a shared pointer that the finished tree also takes, so the
    // mapping outlives the reader.
    explicit TreeReader(const std::string& path)
        : file(std::make_shared<const OgawaReader>(path)),
          // Each group read costs at least 8 bytes of the file, so a file that makes the
          // reader visit more (shared or cyclic references) is refused.
          groupBudget(file->fileSize() / 8) {}

    ArchiveTree read() {
        const std::vector<std::uint64_t> root = group(file->root());
        // Children 0, 1, 4 and 5 are read here as data blocks and child 2 is walked as the top
        // object's group, so their kinds are checked before use.
        if (root.size() < kRootChildren || !OgawaReader::isData(root[0]) ||
            !OgawaReader::isData(root[1]) || OgawaReader::isData(root[2]) ||
            !OgawaReader::isData(root[3]) || !OgawaReader::isData(root[4]) ||
            !OgawaReader::isData(root[5])) {
            throw file->corrupt("the root group is not an Alembic archive's");
        }
        if (int32Of(root[0], "layout version") != kLayoutVersion) {
            throw file->corrupt("the archive layout version is not 0");
        }
        if (int32Of(root[1], "library version") < kOldestLibraryVersion) {
            throw file->corrupt("the archive was written by a library older than 1.0");
        }
        ArchiveTree tree;
        tree.timeSamplings = readTimeSamplings(file->data(root[4]));
        // Must come before readObject: the object and property headers resolve their metadata
        // indices through this table.
        readMetadataTable(file->data(root[5]));
        tree.top.path = "/";
        tree.top = readObject(root[2], "", "/", "", 0);
        // The tree shares the file, so nodes that refer to blocks stay readable after the reader
        // is gone.
        tree.file = file;
        return tree;
    }

private:
    // The budget is one group per 8 bytes of the file. An 800-byte file allows 100 group reads;
    // the 101st throws.
    std::vector<std::uint64_t> group(std::uint64_t ref) {
        if (groupBudget == 0) {
            throw file->corrupt("its groups refer to each other without end");
        }
        --groupBudget;
        return file->children(ref);
    }

    std::int32_t int32Of(std::uint64_t ref, const std::string& what) {
        ByteCursor cursor(file->data(ref), "the " + what);
        return cursor.take<std::int32_t>();
    }

    // Each record is a uint32 largest sample count, a double time per cycle, a uint32 count and
    // that many doubles, repeated to the end of the block.
    std::vector<SampleTimes> readTimeSamplings(ByteView bytes) {
        ByteCursor cursor(bytes, "the time samplings");
        std::vector<SampleTimes> samplings;
        while (!cursor.done()) {
            cursor.take<std::uint32_t>();  // the largest sample count; not needed to read
            const double timePerCycle = cursor.take<double>();
            const std::uint32_t count = cursor.take<std::uint32_t>();
            // Checked before allocating, so a forged count cannot claim memory the block cannot
            // back. With 40 bytes left, at most 5 times are accepted.
            if (count > cursor.remaining() / sizeof(double)) {
                throw file->corrupt("a time sampling claims more times than the file holds");
            }
            std::vector<double> times(count);
            for (double& t : times) {
                t = cursor.take<double>();
            }
            // A sampling that SampleTimes refuses is reported as a corrupt file with the same
            // message.
            try {
                samplings.emplace_back(timePerCycle, std::move(times));
            } catch (const std::invalid_argument& e) {
                throw file->corrupt(e.what());
            }
        }
        return samplings;
    }

    void readMetadataTable(ByteView bytes) {
        ByteCursor cursor(bytes, "the metadata table");
        // Index 0 is kept as the empty string, so stored entries start at 1. Each entry is a uint8
        // length followed by that many bytes.
        metadataTable.assign(1, "");
        while (!cursor.done()) {
            metadataTable.push_back(cursor.takeString(cursor.take<std::uint8_t>()));
        }
    }

    std::string metadataOf(std::uint32_t index, ByteCursor& cursor, int width) {
        if (index == kInlineMetadata) {
            // Inline metadata carries its own length in `width` bytes: 4 for object headers, the
            // property's field width for property headers.
            return cursor.takeString(cursor.takeSized(width));
        }
        if (index >= metadataTable.size()) {
            throw file->corrupt("a header names metadata past the metadata table");
        }
        return metadataTable[index];
    }

    ObjectNode readObject(std::uint64_t ref, std::string name, std::string path,
                          const std::string& metadata, int depth) {
        if (depth > kMaxDepth) {
            throw file->corrupt("objects nest deeper than " + std::to_string(kMaxDepth));
        }
        ObjectNode object;
        object.name = std::move(name);
        object.path = std::move(path);
        object.schema = metadataValue(metadata, "schema");
        const std::vector<std::uint64_t> children = group(ref);
        // The last child must be the headers block; the first child is the property compound and
        // the rest are child objects, so fewer than two children cannot hold both.
        if (children.size() < 2 || !OgawaReader::isData(children.back())) {
            throw file->corrupt("object " + object.path + " lacks its headers");
        }
        const ByteView headers = file->data(children.back());
        // The last 32 bytes are hashes of this object, which reading does not need.
        if (headers.size < 32) {
            throw file->corrupt("object " + object.path + " lacks its hashes");
        }
        // The cursor stops short of the 32 hash bytes, so reading to done() covers exactly the
        // child headers.
        ByteCursor cursor({headers.bytes, headers.size - 32}, "the headers of " + object.path);
        // Keeps the top object's children at "/name" rather than "//name".
        const std::string prefix = object.path == "/" ? "/" : object.path + "/";
        // Each child header, read in group order, is a uint32 name length, the name, and a uint8
        // metadata index with inline metadata when that index is 255.
        for (std::size_t i = 1; i + 1 < children.size(); ++i) {
            std::string childName = cursor.takeString(cursor.take<std::uint32_t>());
            const std::string childMetadata = metadataOf(cursor.take<std::uint8_t>(), cursor, 4);
            std::string childPath = prefix + childName;
            object.children.push_back(readObject(children[i], std::move(childName),
                                                 std::move(childPath), childMetadata, depth + 1));
        }
        // Bytes left over mean the headers name a different number of children than the group
        // holds.
        if (!cursor.done()) {
            throw file->corrupt("the headers of " + object.path + " do not match its children");
        }
        object.properties = readCompound(children[0], object.path, depth + 1);
        return object;
    }

    // An empty group is a compound without properties. Otherwise its last child is a headers block
    // that describes the other children in order.
    std::vector<PropertyNode> readCompound(std::uint64_t ref, const std::string& owner, int depth) {
        if (depth > kMaxDepth) {
            throw file->corrupt("properties nest deeper than " + std::to_string(kMaxDepth));
        }
        const std::vector<std::uint64_t> children = group(ref);
        if (children.empty()) {
            return {};
        }
        if (!OgawaReader::isData(children.back())) {
            throw file->corrupt("a compound property of " + owner + " lacks its headers");
        }
        ByteCursor cursor(file->data(children.back()), "the property headers of " + owner);
        std::vector<PropertyNode> properties;
        for (std::size_t i = 0; i + 1 < children.size(); ++i) {
            properties.push_back(readProperty(cursor));
            PropertyNode& property = properties.back();
            if (property.kind == PropertyKind::Compound) {
                property.children = readCompound(children[i], owner, depth + 1);
            } else {
                property.slots = group(children[i]);
                // An array property stores two slots per sample and the first holds the data
                // block; a scalar stores one. A property that claims samples needs at least one
                // stored sample.
                const std::size_t perSample = property.kind == PropertyKind::Array ? 2 : 1;
                if (property.sampleCount > 0 && property.slots.size() < perSample) {
                    throw file->corrupt("property " + property.name + " of " + owner +
                                        " has no stored sample");
                }
            }
        }
        if (!cursor.done()) {
            throw file->corrupt("the property headers of " + owner + " do not match");
        }
        return properties;
    }

    PropertyNode readProperty(ByteCursor& cursor) {
        PropertyNode property;
        // Bits 0-1 give the kind (0 compound, 1 scalar, anything else array), bits 2-3 give the
        // field width as a power of two, and bits 20-27 give the metadata index.
        const auto info = cursor.take<std::uint32_t>();
        const std::uint32_t kind = info & 0x3;
        const int width = 1 << ((info >> 2) & 0x3);
        // Code 3 would give 8-byte fields, which takeSized is not asked to read; codes 0 to 2 give
        // 1, 2 and 4.
        if (width > 4) {
            throw file->corrupt("a property header has an unknown field width");
        }
        const std::uint32_t metadataIndex = (info >> 20) & 0xff;
        if (kind != 0) {
            property.kind = kind == 1 ? PropertyKind::Scalar : PropertyKind::Array;
            property.pod = static_cast<Pod>((info >> 4) & 0xf);
            property.extent = static_cast<int>((info >> 12) & 0xff);
            property.sampleCount = cursor.takeSized(width);
            // 0x800 marks a constant property, 0x200 an explicit changed range and 0x100 an
            // explicit time sampling index; a compound reads none of these and only its name and
            // metadata.
            const bool constant = (info & 0x800) != 0;
            if ((info & 0x200) != 0) {
                property.firstChanged = cursor.takeSized(width);
                property.lastChanged = cursor.takeSized(width);
            } else if (!constant && property.sampleCount > 1) {
                property.firstChanged = 1;
                property.lastChanged = property.sampleCount - 1;
            }
            // With five samples, lastChanged may be at most 4. With zero samples, the max with 1
            // still allows a range of 0 to 0.
            if (property.firstChanged > property.lastChanged ||
                property.lastChanged >= std::max<std::uint32_t>(property.sampleCount, 1)) {
                throw file->corrupt("a property's changed samples lie outside its samples");
            }
            if ((info & 0x100) != 0) {
                property.timeSampling = cursor.takeSized(width);
            }
        }
        property.name = cursor.takeString(cursor.takeSized(width));
        property.metadata = metadataOf(metadataIndex, cursor, width);
        return property;
    }

    std::shared_ptr<const OgawaReader> file;
    std::size_t groupBudget;
    std::vector<std::string> metadataTable;
};

}  // namespace

std::string metadataValue(const std::string& metadata, const std::string& key) {
    const std::string prefix = key + "=";
    std::size_t begin = 0;
    // Entries are separated by ';' and the first one that begins with "key=" wins. For
    // "a=1;schema=X" and key "schema", the result is "X". A missing key gives an empty string.
    while (begin <= metadata.size()) {
        std::size_t end = metadata.find(';', begin);
        end = end == std::string::npos ? metadata.size() : end;
        // The length check keeps the matched prefix inside the current entry, so a match cannot
        // run across a ';'.
        if (metadata.compare(begin, prefix.size(), prefix) == 0 && end - begin >= prefix.size()) {
            return metadata.substr(begin + prefix.size(), end - begin - prefix.size());
        }
        begin = end + 1;
    }
    return {};
}

const PropertyNode* PropertyNode::child(const std::string& childName) const {
    for (const PropertyNode& property : children) {
        if (property.name == childName) {
            return &property;
        }
    }
    return nullptr;
}

std::size_t PropertyNode::storedCount() const {
    return kind == PropertyKind::Array ? slots.size() / 2 : slots.size();
}

// Samples before firstChanged share stored slot 0, samples in the changed range map to index -
// firstChanged + 1, and later ones repeat the last stored slot. With first 1 and last 4: 0→0, 2→2,
// 4→4, 7→4. With both 0 every index maps to slot 0.
std::uint64_t PropertyNode::sampleRef(std::uint32_t index) const {
    std::size_t slot = 0;
    if (firstChanged != 0 || lastChanged != 0) {
        if (index >= lastChanged) {
            slot = lastChanged - firstChanged + 1;
        } else if (index >= firstChanged) {
            slot = index - firstChanged + 1;
        }
    }
    if (slot >= storedCount()) {
        throw std::invalid_argument("property " + name + " lacks the stored sample " +
                                    std::to_string(index));
    }
    return kind == PropertyKind::Array ? slots[2 * slot] : slots[slot];
}

const PropertyNode* ObjectNode::property(const std::string& propertyName) const {
    for (const PropertyNode& candidate : properties) {
        if (candidate.name == propertyName) {
            return &candidate;
        }
    }
    return nullptr;
}

const SampleTimes& ArchiveTree::timesOf(const PropertyNode& property,
                                        const std::string& owner) const {
    if (property.timeSampling >= timeSamplings.size()) {
        throw file->corrupt("property " + property.name + " of " + owner +
                            " names a time sampling the archive does not have");
    }
    const SampleTimes& times = timeSamplings[property.timeSampling];
    // Only an acyclic sampling lists a time per sample, so only there can too many samples be
    // detected.
    if (times.acyclic() && property.sampleCount > times.storedCount()) {
        throw file->corrupt("property " + property.name + " of " + owner +
                            " has more samples than its time sampling has times");
    }
    return times;
}

ArchiveTree readArchiveTree(const std::string& path) {
    // The reader's group budget and metadata table are spent on one read, so each call builds a
    // fresh reader.
    return TreeReader(path).read();
}

}  // namespace Kavri::Alembic
