/*
 * Checks the Logger's output by swapping the buffers of std::cout and std::cerr for in-memory
 * ones. capture redirects both streams, runs the call, puts the old buffers back and returns what
 * each stream received, along with the flush record of standard output. The parametrised cases pin
 * the exact line each level writes. The plain tests check that levels keep their order on one
 * stream, and that the free-form log entry point passes its level and colour text through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "io/logger.h"

namespace Kavri {
namespace {

// Records the text and, at every flush, how much text had arrived by then.
class RecordingBuffer : public std::stringbuf {
public:
    std::string flushedAt;

protected:
    // The stream calls sync on each flush. Recording the running size lets a test tell a single
    // flush after the whole line from flushes partway through it.
    int sync() override {
        flushedAt += std::to_string(str().size()) + ";";
        return 0;
    }
};

struct Captured {
    std::string out;
    std::string flushes;
    std::string err;
};

template <typename F>
Captured capture(F&& call) {
    RecordingBuffer out;
    std::stringbuf err;
    // rdbuf returns the previous buffer, and both must be restored before returning: out and err
    // are destroyed with this frame, so the streams would otherwise be left pointing at dead
    // buffers.
    std::streambuf* oldOut = std::cout.rdbuf(&out);
    std::streambuf* oldErr = std::cerr.rdbuf(&err);
    call();
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return {out.str(), out.flushedAt, err.str()};
}

struct LineCase {
    void (*write)(const std::string&);
    std::string message;
    std::string expected;
};

// Prints only the message, so gtest's failure output names each case by its text and not by the
// function pointer.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
}

class LoggerLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LoggerLine, WritesOneFlushedLineOnStandardOutput) {
    const LineCase& c = GetParam();
    const Captured got = capture([&] { c.write(c.message); });
    EXPECT_EQ(got.out, c.expected);
    // The record must be the whole line's length followed by one semicolon, so a line flushed
    // twice, or flushed before its final newline, fails.
    EXPECT_EQ(got.flushes, std::to_string(c.expected.size()) + ";");
    EXPECT_EQ(got.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LoggerLine,
    ::testing::Values(
        LineCase{&Logger::info, "Scene loaded.", "\x1b[32m[Kavri][INFO] Scene loaded.\x1b[0m\n"},
        LineCase{&Logger::warn, "slow", "\x1b[33m[Kavri][WARN] slow\x1b[0m\n"},
        LineCase{&Logger::error, "CRC mismatch.", "\x1b[31m[Kavri][ERROR] CRC mismatch.\x1b[0m\n"},
        LineCase{&Logger::info, "", "\x1b[32m[Kavri][INFO] \x1b[0m\n"},
        LineCase{&Logger::warn, "a\nb\n", "\x1b[33m[Kavri][WARN] a\nb\n\x1b[0m\n"},
        LineCase{&Logger::error, "  %s \\ \xff", "\x1b[31m[Kavri][ERROR]   %s \\ \xff\x1b[0m\n"}));

TEST(Logger, LevelsKeepTheirOrderOnOneStream) {
    const Captured got = capture([] {
        Logger::info("1");
        Logger::error("2");
        Logger::warn("3");
    });
    EXPECT_EQ(got.out,
              "\x1b[32m[Kavri][INFO] 1\x1b[0m\n\x1b[31m[Kavri][ERROR] 2\x1b[0m\n"
              "\x1b[33m[Kavri][WARN] 3\x1b[0m\n");
    EXPECT_EQ(got.err, "");
}

TEST(Logger, LogTakesAnyLevelAndColourVerbatim) {
    // The reset suffix and newline are still appended after a caller-supplied colour.
    const Captured got = capture([] { Logger::log("X", "<c>", "m"); });
    EXPECT_EQ(got.out, "<c>[Kavri][X] m\x1b[0m\n");
}

}  // namespace
}  // namespace Kavri
