/*
 * Computes the CRC-32 of a buffer one byte per step using the precomputed table. An empty buffer
 * gives 0.
 */
#include "io/crc32.h"

namespace Kavri {

std::uint32_t Crc32::compute(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu];
    }
    return ~crc;
}

}  // namespace Kavri
