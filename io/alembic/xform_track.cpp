/*
 * Reads a transform object's .xform compound and checks its operations, values and inheritance
 * samples at construction. The constructor chooses the sampling of the values, or else of the
 * inheritance, so matrixAt only picks a sample index and decodes its bytes. The shared file handle
 * keeps the reader alive as long as the track.
 */
#include "io/alembic/xform_track.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "io/alembic/xform_ops.h"

namespace Kavri::Alembic {

namespace {

// The default uniform sampling applies when no property is sampled.
const SampleTimes kDefaultTimes(1.0, {0.0});

const PropertyNode* propertyOf(const PropertyNode* compound, const char* name) {
    // A missing compound makes each of its properties missing.
    return compound == nullptr ? nullptr : compound->child(name);
}

}  // namespace

XformTrack::XformTrack(const ArchiveTree& tree, const ObjectNode& object)
    : file(tree.file), times(kDefaultTimes) {
    const PropertyNode* schema = object.property(".xform");
    const PropertyNode* opsProperty = propertyOf(schema, ".ops");
    const PropertyNode* valuesProperty = propertyOf(schema, ".vals");
    const PropertyNode* inheritsProperty = propertyOf(schema, ".inherits");
    // refuse builds the error from file->corrupt; each call site throws it.
    auto refuse = [&](const std::string& why) {
        return file->corrupt("transform " + object.path + " " + why);
    };

    // Only sample 0 of the operations is read.
    if (opsProperty != nullptr && opsProperty->sampleCount > 0) {
        if (opsProperty->kind != PropertyKind::Scalar || opsProperty->pod != Pod::Uint8) {
            throw refuse("stores its operations in an unknown form");
        }
        const ByteView bytes = file->data(opsProperty->sampleRef(0));
        // A block is the sample key followed by one byte per operation, so its size must be the
        // key size plus the extent.
        if (bytes.size != kSampleKeySize + static_cast<std::size_t>(opsProperty->extent)) {
            throw refuse("has operations that do not match their header");
        }
        ops.assign(bytes.bytes + kSampleKeySize, bytes.bytes + bytes.size);
        try {
            channels = xformChannelCount(ops);
        } catch (const std::invalid_argument& e) {
            throw refuse(std::string("has an ") + e.what());
        }
    }

    const PropertyNode* timed = nullptr;
    // Without operations the values are ignored and the matrix is the identity.
    if (valuesProperty != nullptr && channels > 0) {
        // A scalar carries all channels in its extent; an array has extent 1, and each sample's
        // value count follows from its block size.
        const bool scalar = valuesProperty->kind == PropertyKind::Scalar &&
                            static_cast<std::size_t>(valuesProperty->extent) == channels;
        const bool array =
            valuesProperty->kind == PropertyKind::Array && valuesProperty->extent == 1;
        if (valuesProperty->pod != Pod::Float64 || !(scalar || array)) {
            throw refuse("stores its values in an unknown form");
        }
        for (std::size_t slot = 0; slot < valuesProperty->storedCount(); ++slot) {
            const std::uint64_t ref =
                valuesProperty
                    ->slots[valuesProperty->kind == PropertyKind::Array ? 2 * slot : slot];
            // Example: translate and rotate take 7 channels, so each block must be the key size
            // plus 56 bytes.
            if (file->dataSize(ref) != kSampleKeySize + channels * sizeof(double)) {
                throw refuse("has a sample whose values do not match its operations");
            }
        }
        values = *valuesProperty;
        timed = valuesProperty;
    } else if (channels > 0) {
        throw refuse("has operations but no values");
    }
    if (inheritsProperty != nullptr && inheritsProperty->sampleCount > 0) {
        if (inheritsProperty->kind != PropertyKind::Scalar || inheritsProperty->pod != Pod::Bool) {
            throw refuse("stores its inheritance in an unknown form");
        }
        for (const std::uint64_t ref : inheritsProperty->slots) {
            if (file->dataSize(ref) != kSampleKeySize + 1) {
                throw refuse("has an inheritance sample of the wrong size");
            }
        }
        inheritance = *inheritsProperty;
        // The values' timing wins; inheritance sets it only when there are no values.
        if (timed == nullptr) {
            timed = inheritsProperty;
        }
    }
    if (timed != nullptr) {
        times = tree.timesOf(*timed, object.path);
        samples = timed->sampleCount;
        if (samples > file->fileSize() / sizeof(double)) {
            throw refuse("claims more samples than the file can hold");
        }
        // Every sample must resolve to a stored slot (the last one needs the most).
        try {
            if (values) {
                values->sampleRef(samples - 1);
            }
            if (inheritance) {
                // Inheritance is checked against its own count, because matrixAt clamps to it.
                inheritance->sampleRef(inheritance->sampleCount - 1);
            }
        } catch (const std::invalid_argument& e) {
            throw refuse(std::string("lacks samples: ") + e.what());
        }
    }
}

Eigen::Matrix4d XformTrack::matrixAt(double t, bool& inherits) const {
    // One sample index for the values and the inheritance, as the library reads them.
    const std::uint32_t index = times.nearIndex(t, samples);
    inherits = true;
    if (inheritance) {
        // Inheritance may have fewer samples than the values: with one inheritance sample and ten
        // value samples, own is always 0.
        const std::uint32_t own = std::min(index, inheritance->sampleCount - 1);
        // The byte after the key is the flag; any nonzero byte means the transform inherits.
        inherits = file->data(inheritance->sampleRef(own)).bytes[kSampleKeySize] != 0;
    }
    if (!values) {
        // Without values the local matrix is the identity, but inheritance is still reported.
        return Eigen::Matrix4d::Identity();
    }
    const ByteView bytes = file->data(values->sampleRef(index));
    // At most 255 operations of at most 16 values each.
    double channelValues[255 * 16];
    const std::size_t count = std::min(channels, std::size(channelValues));
    std::memcpy(channelValues, bytes.bytes + kSampleKeySize, count * sizeof(double));
    // The constructor checked each block against channels, so the count passed here normally
    // matches what the operations need.
    return xformMatrix(ops, std::span<const double>(channelValues, count));
}

}  // namespace Kavri::Alembic
