#include "io/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/state_serializer.h"

namespace Kavri {
namespace {

// The table is fixed when the program is compiled: nothing has to fill it first.
static_assert(Crc32::kTable[0] == 0x00000000u);
static_assert(Crc32::kTable[1] == 0x77073096u);
static_assert(Crc32::kTable[128] == 0xEDB88320u);
static_assert(Crc32::kTable[255] == 0x2D02EF8Du);

std::uint32_t crcOf(const std::string& text) {
    return Crc32::compute(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Standard check values, in a test that never calls StateSerializer::initCrcTable (ctest
// runs each test in a process of its own).
TEST(Crc32, CheckValuesWithoutSetUp) {
    EXPECT_EQ(crcOf(""), 0x00000000u);
    EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(crcOf("a"), 0xE8B7BE43u);
    EXPECT_EQ(crcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, SerializerDelegatesAndInitIsHarmless) {
    const std::string text = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(StateSerializer::computeCRC32(bytes, text.size()), 0xCBF43926u);
    StateSerializer::initCrcTable();
    StateSerializer::initCrcTable();
    EXPECT_EQ(StateSerializer::computeCRC32(bytes, text.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32::kTable[1], 0x77073096u);
}

}  // namespace
}  // namespace Kavri
