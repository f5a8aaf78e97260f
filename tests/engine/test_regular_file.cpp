/*
 * Checks RegularFile::read and readHead: anything but a regular file gives NotRegular, a missing
 * path CannotOpen, and a file over the limit TooLarge, with the output emptied on refusal.
 * readHead returns at most the requested leading bytes, or the whole file if shorter.
 */
#include "engine/regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace Kavri {
namespace {

using Status = RegularFile::Status;

// What is not a regular file is refused by name: nothing is read, nothing waited on.
TEST(RegularFile, RefusesDirectoriesDevicesAndFifos) {
    const Testing::TempDir dir;
    const std::string fifo = dir.file("fifo");
    // A FIFO in the temporary directory; opening it for reading would block while no writer
    // exists.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), std::string("/dev/zero"), fifo}) {
        // Starts non-empty so the test sees a refusal clear it.
        std::vector<std::uint8_t> bytes{1};
        EXPECT_EQ(RegularFile::read(path, 1 << 20, bytes), Status::NotRegular) << path;
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(RegularFile::readHead(path, 32, bytes), Status::NotRegular) << path;
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(RegularFile::read(dir.file("missing"), 1 << 20, bytes), Status::CannotOpen);
}

TEST(RegularFile, ReadsUpToTheLimitAndRefusesMore) {
    const Testing::TempDir dir;
    const std::string path = dir.file("ten");
    { std::ofstream(path, std::ios::binary) << "0123456789"; }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(RegularFile::read(path, 10, bytes), Status::Read);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    // One byte under the file's length: refused, and the previous read's bytes are dropped.
    EXPECT_EQ(RegularFile::read(path, 9, bytes), Status::TooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(RegularFile::readHead(path, 4, bytes), Status::Read);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
    // A head longer than the file gives all 10 bytes.
    EXPECT_EQ(RegularFile::readHead(path, 40, bytes), Status::Read);
    EXPECT_EQ(bytes.size(), 10u);
}

// Files under /proc report a size of 0 whatever they hold: the limit holds while reading.
TEST(RegularFile, AFileThatHidesItsSizeIsCutOffAtTheLimit) {
    std::vector<std::uint8_t> bytes;
    // The reported size of 0 would pass, so TooLarge here comes from counting bytes while reading.
    EXPECT_EQ(RegularFile::read("/proc/self/maps", 16, bytes), Status::TooLarge);
    EXPECT_EQ(RegularFile::read("/proc/self/maps", 1 << 24, bytes), Status::Read);
    EXPECT_GT(bytes.size(), 16u);
}

}  // namespace
}  // namespace Kavri
