#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "io/alembic/archive_tree.h"

namespace Kavri::Alembic {

// The samples of one transform object (schema AbcGeom_Xform_v3): its operations, their values
// per sample and whether it inherits its parent's transform. Every sample is checked when the
// track is made, so reading one later cannot fail.
class XformTrack {
public:
    // Refuses (std::invalid_argument) a transform whose samples do not fit its operations.
    XformTrack(const ArchiveTree& tree, const ObjectNode& object);

    std::uint32_t sampleCount() const { return samples; }
    double sampleTime(std::uint32_t index) const { return times.time(index); }
    // The local matrix (row-vector convention) at the sample nearest `t`, and whether the
    // transform inherits its parent's there.
    Eigen::Matrix4d matrixAt(double t, bool& inherits) const;

private:
    std::shared_ptr<const OgawaReader> file;
    SampleTimes times;
    std::uint32_t samples = 0;
    std::vector<std::uint8_t> ops;
    std::size_t channels = 0;
    std::optional<PropertyNode> values;
    std::optional<PropertyNode> inheritance;
};

}  // namespace Kavri::Alembic
