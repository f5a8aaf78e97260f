#include "io/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene_test_support.h"

namespace Kavri {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

const std::string kOld = "the old content";
const std::string kNew(4096, 'n');

// Run in a child process: exits with 0 when the write of kNew failed as a full disk fails.
void writeUnderASizeLimit(const std::string& path) {
    // Past the limit a write fails with EFBIG instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto status = AtomicFile::write(path, kNew.data(), kNew.size());
    std::exit(status == AtomicFile::Status::WriteFailed ? 0 : 1);
}

// A full disk, played by a file-size limit in a child process: the write fails, the old file
// keeps its bytes and the temporary is gone.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    Testing::TempDir dir;
    const std::string path = dir.file("target");
    Testing::writeText(path, kOld);
    EXPECT_EXIT(writeUnderASizeLimit(path), testing::ExitedWithCode(0), "");
    EXPECT_EQ(Testing::readText(path), kOld);
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"target"});
}

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissions) {
    Testing::TempDir dir;
    const std::string path = dir.file("target");
    Testing::writeText(path, kOld);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(AtomicFile::write(path, kNew.data(), kNew.size()), AtomicFile::Status::Written);
    EXPECT_EQ(Testing::readText(path), kNew);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"target"});
}

// Writing through a link replaces the file it names and keeps the link.
TEST(AtomicFile, ALinkKeepsPointingAtTheReplacedFile) {
    Testing::TempDir dir;
    Testing::writeText(dir.file("real"), kOld);
    fs::create_symlink(dir.file("real"), dir.file("link"));
    EXPECT_EQ(AtomicFile::write(dir.file("link"), kNew.data(), kNew.size()),
              AtomicFile::Status::Written);
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(Testing::readText(dir.file("real")), kNew);
}

TEST(AtomicFile, ADirectoryOrMissingFolderCannotBeCreated) {
    Testing::TempDir dir;
    for (const std::string& path : {dir.file(""), dir.file("no/such/folder/f")}) {
        EXPECT_EQ(AtomicFile::write(path, kNew.data(), kNew.size()),
                  AtomicFile::Status::CannotCreate)
            << path;
    }
    EXPECT_TRUE(namesIn(dir.file("")).empty());
}

}  // namespace
}  // namespace Kavri
