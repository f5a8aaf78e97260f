#include "io/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

namespace Kavri {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".tmp";
// A pid and the counter are 32-bit numbers: 10 digits at most.
constexpr std::size_t kMaxDigits = 10;
// Room left for the target's name once the dots, numbers and suffix are in.
constexpr std::size_t kMaxStemBytes = NAME_MAX - 1 - 2 * (1 + kMaxDigits) - kSuffix.size();
// A UTF-8 character is at most 4 bytes long.
constexpr std::size_t kMaxContinuationBytes = 3;

std::atomic<unsigned> counter{0};

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A number as std::to_string writes it (digits, no leading zero), or -1.
long long parseNumber(std::string_view text) {
    if (text.empty() || text.size() > kMaxDigits || (text[0] == '0' && text.size() > 1)) {
        return -1;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The process that made "<pid>.<n>.tmp", or 0 when the text is anything else.
pid_t ownerOf(std::string_view rest) {
    if (!rest.ends_with(kSuffix)) {
        return 0;
    }
    rest.remove_suffix(kSuffix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return 0;
    }
    const long long pid = parseNumber(rest.substr(0, dot));
    const long long n = parseNumber(rest.substr(dot + 1));
    if (pid <= 0 || pid > INT_MAX || n < 0 || n > UINT_MAX) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

}  // namespace

std::string TemporaryName::stem(const std::string& targetName) {
    if (targetName.size() <= kMaxStemBytes) {
        return targetName;
    }
    std::size_t cut = kMaxStemBytes;
    for (std::size_t i = 0; i < kMaxContinuationBytes && isContinuationByte(targetName[cut]); ++i) {
        --cut;
    }
    return targetName.substr(0, cut);
}

std::string TemporaryName::next(const std::string& stem) {
    std::string name(1, '.');
    name += stem;
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(counter.fetch_add(1));
    name += kSuffix;
    return name;
}

void TemporaryName::sweep(const fs::path& folder, const std::string& stem) {
    // Read with readdir and looked at as bytes: a save may share its folder with thousands of
    // files, and only names that start with the prefix are worth more than a comparison.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = "." + stem + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) {
            continue;
        }
        const pid_t owner = ownerOf(name.substr(prefix.size()));
        struct stat info {};
        // A process that exists, even one not ours to signal, may still be writing.
        if (owner > 0 && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && ::kill(owner, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace Kavri
