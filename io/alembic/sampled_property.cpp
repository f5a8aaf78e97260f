#include "io/alembic/sampled_property.h"

#include <algorithm>
#include <stdexcept>

#include "io/alembic/archive_writer.h"

namespace Kavri::Alembic {

SampledProperty::SampledProperty(ArchiveWriter& archive, std::string name, std::string metadata,
                                 PropertyKind kind, Pod pod, std::uint32_t extent,
                                 std::uint32_t timeSamplingIndex)
    : archive_(archive) {
    if (kind == PropertyKind::Compound)
        throw std::logic_error("a compound holds no samples");
    header_.name = std::move(name);
    header_.metadata = std::move(metadata);
    header_.kind = kind;
    header_.pod = pod;
    header_.extent = extent;
    header_.timeSamplingIndex = timeSamplingIndex;
    // Both flags hold until a stored sample says otherwise.
    header_.homogeneous = true;
    header_.scalarLike = kind == PropertyKind::Array;
}

void SampledProperty::set(std::span<const std::uint8_t> values, std::uint64_t elementCount) {
    const Sample sample{values.size(), sampleKey(values), kEmptyData, elementCount};
    const std::uint32_t index = header_.sampleCount;
    if (index > 0 && sample.size == previous_.size && sample.key == previous_.key) {
        setFromPrevious();
        return;
    }
    if (index > 0) {
        if (header_.firstChanged == 0) {
            header_.firstChanged = index;
        } else {
            // Repeats between two changes need slots of their own, pointing at the repeated block.
            for (std::uint32_t k = header_.lastChanged + 1; k < index; ++k)
                slots_.push_back(previous_.ref);
        }
        header_.lastChanged = index;
    }
    store(values, sample);
    addToRunningHash(previous_);
    ++header_.sampleCount;
}

void SampledProperty::setFromPrevious() {
    if (header_.sampleCount == 0)
        throw std::logic_error("no previous sample to repeat");
    addToRunningHash(previous_);
    ++header_.sampleCount;
}

void SampledProperty::store(std::span<const std::uint8_t> values, const Sample& sample) {
    const StoredSample stored =
        archive_.samples().store(archive_.ogawa(), values, sample.key, podSize(header_.pod));
    previous_ = sample;
    previous_.ref = stored.ref;
    slots_.push_back(stored.ref);
    if (header_.kind == PropertyKind::Array) {
        // Compared with the block's POD count as first written, as the library does; for
        // extents above one this only holds for empty samples.
        if (sample.elementCount != stored.podCount)
            header_.homogeneous = false;
        if (sample.elementCount != 1)
            header_.scalarLike = false;
    }
}

void SampledProperty::addToRunningHash(const Sample& sample) {
    Digest digest = sample.key;
    if (header_.kind == PropertyKind::Array) {
        Bytes counted;
        appendPod(counted, sample.elementCount);
        appendBytes(counted, sample.key.bytes);
        digest = spookyDigest(counted);
    }
    runningHash_ = header_.sampleCount == 0 ? digest : foldDigest(runningHash_, digest);
}

WrittenProperty SampledProperty::finish() {
    WrittenProperty written{header_, kEmptyGroup, {}};
    if (slots_.empty())
        written.header.scalarLike = false;

    std::vector<Ref> children;
    if (header_.kind == PropertyKind::Array) {
        // Numeric arrays leave their dimensions empty: readers derive them from the block size.
        children.reserve(2 * slots_.size());
        for (const Ref ref : slots_) {
            children.push_back(ref);
            children.push_back(kEmptyData);
        }
    } else {
        children = slots_;
    }
    written.group = archive_.ogawa().writeGroup(children);

    const bool changed = header_.firstChanged != 0;
    archive_.timeSamplings().noteSampleCount(
        header_.timeSamplingIndex,
        changed ? header_.sampleCount : std::min(header_.sampleCount, 1u));

    Bytes hashed;
    appendBytes(hashed, header_.name);
    appendBytes(hashed, header_.metadata);
    appendPod(hashed, static_cast<std::uint8_t>(header_.pod));
    appendPod(hashed, static_cast<std::uint8_t>(header_.extent));
    if (header_.kind == PropertyKind::Scalar)
        appendPod(hashed, std::uint8_t{0});
    archive_.timeSamplings().at(header_.timeSamplingIndex).appendTo(hashed);
    if (header_.sampleCount > 0)
        appendBytes(hashed, runningHash_.bytes);
    written.hash = spookyDigest(hashed);
    return written;
}

}  // namespace Kavri::Alembic
