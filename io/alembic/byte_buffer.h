/*
 * Helpers that append raw values and byte runs to a growing byte vector, and view a span of plain
 * values as bytes, relying on the host layout matching the archive layout.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Kavri::Alembic {

// Archive values are little-endian and stored as they sit in memory.
static_assert(std::endian::native == std::endian::little,
              "the archive writer needs a little-endian host");

using Bytes = std::vector<std::uint8_t>;

template <typename T>
void appendPod(Bytes& out, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The buffer grows by the value's size and the value is copied into the new tail; e.g. a
    // 4-byte int appended to 10 bytes lands at offsets 10 to 13.
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

inline void appendBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void appendBytes(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

template <typename T>
std::span<const std::uint8_t> asBytes(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

}  // namespace Kavri::Alembic
