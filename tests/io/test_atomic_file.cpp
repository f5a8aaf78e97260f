#include "io/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "io/atomic_file_steps.h"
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

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The longest names a folder entry holds: 255 bytes, one, two or three bytes a character.
const std::vector<std::string> kLongNames = {std::string(255, 'n'), "a" + repeated("\u00e9", 127),
                                             repeated("\u20ac", 85)};

bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Every test leaves the seam as a save outside the tests finds it.
class AtomicFileSeamed : public testing::Test {
protected:
    void TearDown() override { atomicFileSeam = {}; }
};

// Both ways of writing: a file without a name until it is complete, and the named temporary
// of file systems without unnamed files.
class AtomicFileBothWays : public AtomicFileSeamed, public testing::WithParamInterface<bool> {};

TEST_P(AtomicFileBothWays, ANewFileGetsItsBytesAndTheModeTheUmaskLeaves) {
    atomicFileSeam.namedOnly = GetParam();
    Testing::TempDir dir;
    const std::string path = dir.file("target");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(AtomicFile::write(path, kNew.data(), kNew.size()), AtomicFile::Status::Written);
    EXPECT_EQ(Testing::readText(path), kNew);
    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"target"});
}

TEST_P(AtomicFileBothWays, SavesUnderANameOf255Bytes) {
    atomicFileSeam.namedOnly = GetParam();
    Testing::TempDir dir;
    for (const std::string& name : kLongNames) {
        ASSERT_EQ(name.size(), 255u);
        for (const std::string& content : {kOld, kNew}) {  // a new file, then one replaced
            EXPECT_EQ(AtomicFile::write(dir.file(name), content.data(), content.size()),
                      AtomicFile::Status::Written);
            EXPECT_EQ(Testing::readText(dir.file(name)), content);
            EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{name});
        }
        fs::remove(dir.file(name));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AtomicFileBothWays, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Named" : "Unnamed";
                         });

AtomicFileStep killAt = AtomicFileStep::Opened;

void killHere(AtomicFileStep step) {
    if (step == killAt) {
        std::raise(SIGKILL);
    }
}

// Run in a child process: the save of kNew is killed at `step`.
void saveKilledAt(const std::string& path, AtomicFileStep step, bool namedOnly) {
    killAt = step;
    atomicFileSeam = {killHere, namedOnly};
    AtomicFile::write(path, kNew.data(), kNew.size());
    std::exit(0);
}

const char* const kStepNames[] = {"Opened", "Written", "Synced", "Named", "Replaced"};

class AtomicFileKilled : public AtomicFileSeamed,
                         public testing::WithParamInterface<std::tuple<AtomicFileStep, bool>> {};

// A save killed at any step leaves the old or the new file whole. Only a temporary that got
// its name before the kill is left beside it (its name cut short at a character boundary),
// and the next save of the target removes it.
TEST_P(AtomicFileKilled, LeavesTheOldOrNewFileAndTheNextSaveNothingElse) {
    const auto [step, namedOnly] = GetParam();
    Testing::TempDir dir;
    const std::string target = kLongNames[1];
    const std::string path = dir.file(target);
    Testing::writeText(path, kOld);
    EXPECT_EXIT(saveKilledAt(path, step, namedOnly), testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(Testing::readText(path), step == AtomicFileStep::Replaced ? kNew : kOld);

    std::vector<std::string> strays = namesIn(dir.file(""));
    strays.erase(std::remove(strays.begin(), strays.end(), target), strays.end());
    const bool named = namedOnly ? step != AtomicFileStep::Replaced : step == AtomicFileStep::Named;
    EXPECT_EQ(strays.size(), named ? 1u : 0u);
    for (const std::string& stray : strays) {
        const std::string stem = stray.substr(1, stray.find('.', 1) - 1);
        EXPECT_FALSE(stem.empty());
        EXPECT_TRUE(target.starts_with(stem));
        EXPECT_TRUE(isUtf8(stray)) << stray;
    }

    EXPECT_EQ(AtomicFile::write(path, kOld.data(), kOld.size()), AtomicFile::Status::Written);
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{target});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicFileKilled,
    testing::Combine(testing::Values(AtomicFileStep::Opened, AtomicFileStep::Written,
                                     AtomicFileStep::Synced, AtomicFileStep::Named,
                                     AtomicFileStep::Replaced),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<AtomicFileStep, bool>>& info) {
        return std::string(kStepNames[static_cast<int>(std::get<0>(info.param))]) +
               (std::get<1>(info.param) ? "Named" : "Unnamed");
    });

// A pid that no process has any more: a child that has ended and been waited for.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// A save removes the temporaries of its own target that dead processes left, and nothing that
// is not exactly such a temporary.
TEST(AtomicFile, ASaveRemovesOnlyItsTargetsTemporariesOfDeadProcesses) {
    Testing::TempDir dir;
    const std::string dead = std::to_string(deadPid());
    const std::string live = std::to_string(::getpid());
    for (const std::string& stale : {".target." + dead + ".0.tmp", ".target." + dead + ".17.tmp"}) {
        Testing::writeText(dir.file(stale), kOld);
    }
    std::vector<std::string> kept = {
        ".target." + live + ".0.tmp",    // a live process's
        ".target.1.0.tmp",               // init's
        ".other." + dead + ".0.tmp",     // another target's
        ".target.x." + dead + ".0.tmp",  // the target "target.x"'s
        ".target." + dead + ".0.tmp~",
        ".target." + dead + ".tmp",
        "target." + dead + ".0.tmp",
        ".target.0" + dead + ".0.tmp",
        ".target." + dead + ".00.tmp",
        ".target." + dead + ".-1.tmp",
        ".target.-" + dead + ".0.tmp",
        ".target.0.0.tmp",
        ".target.99999999999.0.tmp",
    };
    for (const std::string& name : kept) {
        Testing::writeText(dir.file(name), kOld);
    }
    const std::string folder = ".target." + dead + ".1.tmp";
    const std::string link = ".target." + dead + ".2.tmp";
    fs::create_directory(dir.file(folder));
    fs::create_symlink(dir.file(kept[0]), dir.file(link));
    kept.insert(kept.end(), {folder, link, "target"});

    EXPECT_EQ(AtomicFile::write(dir.file("target"), kNew.data(), kNew.size()),
              AtomicFile::Status::Written);
    std::vector<std::string> names = namesIn(dir.file(""));
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
}

// Saves killed at whatever moment the clock picks, without the seam: each leaves the old or
// the new bytes whole, and the next save leaves the target alone in its folder.
TEST(AtomicFile, SavesKilledAtRandomMomentsLeaveOnlyTheTargetAfterTheNextSave) {
    constexpr int kRounds = 24;
    constexpr std::size_t kBytes = 4 << 20;
    Testing::TempDir dir;
    const std::string path = dir.file("autosave.snap");
    const std::string first(kBytes, 'a');
    const std::string second(kBytes, 'b');
    ASSERT_EQ(AtomicFile::write(path, first.data(), first.size()), AtomicFile::Status::Written);
    std::mt19937 random(7);
    std::uniform_int_distribution<useconds_t> delay(0, 30000);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0;; ++i) {
                const std::string& bytes = i % 2 == 0 ? second : first;
                AtomicFile::write(path, bytes.data(), bytes.size());
            }
        }
        ::usleep(delay(random));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = Testing::readText(path);
        EXPECT_TRUE(now == first || now == second) << "round " << round;
    }
    EXPECT_EQ(AtomicFile::write(path, first.data(), first.size()), AtomicFile::Status::Written);
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"autosave.snap"});
}

}  // namespace
}  // namespace Kavri
