#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/alembic/archive_layout.h"
#include "io/alembic/ogawa_reader.h"
#include "io/alembic/sample_times.h"

namespace Kavri::Alembic {

// One property as its header describes it, with the references of its stored samples.
struct PropertyNode {
    std::string name;
    std::string metadata;  // "key=value" pairs joined with ';'
    PropertyKind kind = PropertyKind::Compound;
    Pod pod = Pod::Bool;
    int extent = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t firstChanged = 0;
    std::uint32_t lastChanged = 0;
    std::uint32_t timeSampling = 0;
    std::vector<std::uint64_t> slots;    // scalars: one per stored sample; arrays: data, dims
    std::vector<PropertyNode> children;  // compounds only

    const PropertyNode* child(const std::string& childName) const;
    std::size_t storedCount() const;
    // The data reference holding sample `index` (below sampleCount).
    std::uint64_t sampleRef(std::uint32_t index) const;
};

struct ObjectNode {
    std::string name;
    std::string path;  // full path, "/arm/armShape"
    std::string schema;
    std::vector<PropertyNode> properties;
    std::vector<ObjectNode> children;

    const PropertyNode* property(const std::string& propertyName) const;
};

// The object and property headers of an archive and its time samplings: everything but the
// samples themselves, which stay in the mapped file until asked for.
struct ArchiveTree {
    std::shared_ptr<const OgawaReader> file;
    std::vector<SampleTimes> timeSamplings;
    ObjectNode top;

    // The time sampling a property uses; refuses an index past the archive's list and more
    // samples than an acyclic sampling stores.
    const SampleTimes& timesOf(const PropertyNode& property, const std::string& owner) const;
};

// The value of `key` in a metadata text ("key=value" pairs joined with ';'); empty when absent.
std::string metadataValue(const std::string& metadata, const std::string& key);

// Reads the tree of the archive at `path`; refuses what is not an Ogawa Alembic archive or is
// truncated or corrupt (std::invalid_argument) and a path that cannot be opened
// (std::system_error).
ArchiveTree readArchiveTree(const std::string& path);

}  // namespace Kavri::Alembic
