#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Kavri::Testing {

// A fresh directory under the system temp folder, removed with everything in it: no other
// test, nor a test process running beside this one, writes there.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavri-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root = pattern;
    }
    ~TempDir() {
        if (getpid() != owner) {
            return;  // a forked child leaving: the directory is its parent's
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (root / name).string(); }
    std::string path() const { return root.string(); }

private:
    std::filesystem::path root;
    pid_t owner = getpid();
};

// A path for `name` in one directory this test program owns, named after the running test
// so that no two tests share a file.
inline std::string scratchFile(const std::string& name) {
    static const TempDir dir;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised names hold slashes
    return dir.file(test + "_" + name);
}

}  // namespace Kavri::Testing
