// Alembic archives: whatever the reader accepts is read at every sample and between samples,
// velocities included, so hostile counts, offsets and times meet the sampling code as well as
// the parser.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "io/alembic/alembic_archive_reader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace Kavri;

namespace {

// Bounds the work of one input: a few samples of each mesh are enough to reach every path.
constexpr std::size_t kSamplesRead = 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::writeInput(data, size);
    try {
        const AlembicArchiveReader reader(path);
        for (const AnimatedMesh& mesh : reader.meshes()) {
            std::vector<double> points(3 * mesh.vertexCount());
            const std::vector<double>& times = mesh.times();
            for (std::size_t i = 0; i < times.size() && i < kSamplesRead; ++i) {
                mesh.sample(i, points);
                mesh.positions(times[i] + 0.4 * (times.back() - times.front()), points);
                if (mesh.hasVelocities()) {
                    mesh.velocities(i, points);
                }
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
