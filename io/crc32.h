#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Kavri {

// CRC-32 as zlib and PNG compute it: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final value complemented. The table is a compile-time constant, so any
// thread may compute at any time with nothing to set up first.
class Crc32 {
public:
    Crc32() = delete;

    static constexpr std::array<std::uint32_t, 256> kTable = [] {
        constexpr std::uint32_t kPolynomial = 0xEDB88320u;
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < table.size(); ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c >> 1) ^ ((c & 1u) ? kPolynomial : 0u);
            }
            table[i] = c;
        }
        return table;
    }();

    static std::uint32_t compute(const std::uint8_t* data, std::size_t length);
};

}  // namespace Kavri
