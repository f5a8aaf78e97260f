#include "io/temporary_name.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <string_view>

namespace Kavri {

namespace {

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

}  // namespace Kavri
