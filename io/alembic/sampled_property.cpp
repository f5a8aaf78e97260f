/*
 * Writes one scalar or array property sample by sample. Each sample is compared with the previous
 * one by its size and key: a repeat only advances the count and the running hash, and a new sample
 * is stored through the archive's sample store, with its data reference appended to slots.
 * firstChanged and lastChanged record where the samples changed, so repeats that lie between two
 * changes get slots of their own. finish() runs once, after the last sample. It writes the group
 * of slots, reports the sample count to the time sampling table and hashes the header, the
 * sampling and the running hash.
 */
#include "io/alembic/sampled_property.h"

#include <algorithm>
#include <stdexcept>

#include "io/alembic/archive_writer.h"

namespace Kavri::Alembic {

SampledProperty::SampledProperty(ArchiveWriter& archive, std::string name, std::string metadata,
                                 PropertyKind kind, Pod pod, std::uint32_t extent,
                                 std::uint32_t timeSamplingIndex)
    : archive(archive) {
    // A compound is refused before any header field is set.
    if (kind == PropertyKind::Compound) {
        throw std::logic_error("a compound holds no samples");
    }
    header.name = std::move(name);
    header.metadata = std::move(metadata);
    header.kind = kind;
    header.pod = pod;
    header.extent = extent;
    header.timeSamplingIndex = timeSamplingIndex;
    // Both flags hold until a stored sample says otherwise.
    header.homogeneous = true;
    // Scalars start and stay not scalar-like; arrays start scalar-like and lose it in store() at
    // the first stored sample whose element count is not 1.
    header.scalarLike = kind == PropertyKind::Array;
}

void SampledProperty::set(std::span<const std::uint8_t> values, std::uint64_t elementCount) {
    // The data reference stays empty until store() fills it from the sample store.
    const Sample sample{values.size(), sampleKey(values), kEmptyData, elementCount};
    const std::uint32_t index = header.sampleCount;
    // Equality rests on size and key alone, never on the bytes; a match takes the same count and
    // hash path as an explicit repeat.
    if (index > 0 && sample.size == previous.size && sample.key == previous.key) {
        setFromPrevious();
        return;
    }
    if (index > 0) {
        // Index 0 is never assigned here, so 0 can mean no change yet. For A A B B C, firstChanged
        // becomes 2 at B; at C (index 4, lastChanged 2) one slot for index 3 is added pointing at
        // B, giving slots A, B, B, C.
        if (header.firstChanged == 0) {
            header.firstChanged = index;
        } else {
            // Repeats between two changes need slots of their own, pointing at the repeated block.
            for (std::uint32_t k = header.lastChanged + 1; k < index; ++k) {
                slots.push_back(previous.ref);
            }
        }
        header.lastChanged = index;
    }
    // store() must run first: it makes the new sample `previous`, which the hash then uses.
    store(values, sample);
    addToRunningHash(previous);
    // The count rises only after hashing, because addToRunningHash treats a count of 0 as the
    // first sample.
    ++header.sampleCount;
}

void SampledProperty::setFromPrevious() {
    if (header.sampleCount == 0) {
        throw std::logic_error("no previous sample to repeat");
    }
    addToRunningHash(previous);
    ++header.sampleCount;
}

void SampledProperty::store(std::span<const std::uint8_t> values, const Sample& sample) {
    const StoredSample stored =
        archive.samples().store(archive.ogawa(), values, sample.key, podSize(header.pod));
    // The new sample replaces the previous one, taking the reference the store returned.
    previous = sample;
    previous.ref = stored.ref;
    slots.push_back(stored.ref);
    if (header.kind == PropertyKind::Array) {
        // Compared with the block's POD count as first written, as the library does; for
        // extents above one this only holds for empty samples.
        if (sample.elementCount != stored.podCount) {
            header.homogeneous = false;
        }
        if (sample.elementCount != 1) {
            header.scalarLike = false;
        }
    }
}

void SampledProperty::addToRunningHash(const Sample& sample) {
    // A scalar's digest is its key as it is; an array's digest also covers the element count,
    // hashed as the count followed by the key bytes.
    Digest digest = sample.key;
    if (header.kind == PropertyKind::Array) {
        Bytes counted;
        appendPod(counted, sample.elementCount);
        appendBytes(counted, sample.key.bytes);
        digest = spookyDigest(counted);
    }
    // The first sample's digest seeds the hash; later ones are folded in.
    runningHash = header.sampleCount == 0 ? digest : foldDigest(runningHash, digest);
}

WrittenProperty SampledProperty::finish() {
    WrittenProperty written{header, kEmptyGroup, {}};
    // With no sample set, scalarLike is cleared in the written header only.
    if (slots.empty()) {
        written.header.scalarLike = false;
    }

    std::vector<Ref> children;
    if (header.kind == PropertyKind::Array) {
        // Numeric arrays leave their dimensions empty: readers derive them from the block size.
        children.reserve(2 * slots.size());
        // Each array slot takes two children, the data and then an empty dimensions reference, so
        // data sits at the even positions.
        for (const Ref ref : slots) {
            children.push_back(ref);
            children.push_back(kEmptyData);
        }
    } else {
        children = slots;
    }
    written.group = archive.ogawa().writeGroup(children);

    // When nothing changed, the count noted is 0 for no samples and 1 otherwise: five identical
    // samples report 1.
    const bool changed = header.firstChanged != 0;
    archive.timeSamplings().noteSampleCount(
        header.timeSamplingIndex, changed ? header.sampleCount : std::min(header.sampleCount, 1u));

    Bytes hashed;
    appendBytes(hashed, header.name);
    appendBytes(hashed, header.metadata);
    appendPod(hashed, static_cast<std::uint8_t>(header.pod));
    appendPod(hashed, static_cast<std::uint8_t>(header.extent));
    // Only a scalar adds this zero byte; arrays hash without it.
    if (header.kind == PropertyKind::Scalar) {
        appendPod(hashed, std::uint8_t{0});
    }
    archive.timeSamplings().at(header.timeSamplingIndex).appendTo(hashed);
    // An unsampled property leaves its running hash out.
    if (header.sampleCount > 0) {
        appendBytes(hashed, runningHash.bytes);
    }
    written.hash = spookyDigest(hashed);
    return written;
}

}  // namespace Kavri::Alembic
