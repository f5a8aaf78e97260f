#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace Kavri::Testing {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs `call`, expecting an exception of type E whose what() is exactly `message`.
template <typename E, typename F>
void expectThrowWith(F&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception type: " << e.what() << ", expected: " << message;
    }
}

// How a call is expected to end: normally, or with one exception kind and its exact text.
enum class Ends { Normally, InvalidArgument, OutOfRange, Runtime, Json };

template <typename F>
void expectEnd(F&& call, Ends kind, const std::string& message) {
    switch (kind) {
        case Ends::Normally:
            try {
                call();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected exception: " << e.what();
            }
            return;
        case Ends::InvalidArgument:
            return expectThrowWith<std::invalid_argument>(call, message);
        case Ends::OutOfRange:
            return expectThrowWith<std::out_of_range>(call, message);
        case Ends::Runtime:
            return expectThrowWith<std::runtime_error>(call, message);
        case Ends::Json:
            return expectThrowWith<nlohmann::json::exception>(call, message);
    }
}

// JSON integers that no int holds, among them those that used to wrap into plausible counts
// (2^32 + 15 read as 15, 2^63 as 0). Each is refused as '"<key>" is outside the integer
// range: <the integer>'.
inline const std::vector<std::string> kIntegersOutsideInt{
    "2147483648",          "-2147483649",          "4294967311",
    "4294967336",          "1000000000000",        "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "18446744073709551615"};

inline std::string outsideIntMessage(const std::string& key, const std::string& integer) {
    return "\"" + key + "\" is outside the integer range: " + integer;
}

// Collects what is written to std::cout while it lives: the logger's lines.
class CapturedOut {
public:
    CapturedOut() : old(std::cout.rdbuf(&buffer)) {}
    ~CapturedOut() { std::cout.rdbuf(old); }
    CapturedOut(const CapturedOut&) = delete;
    CapturedOut& operator=(const CapturedOut&) = delete;

    std::string text() const { return buffer.str(); }

    // The messages of the WARN lines, in order; any other text fails the test.
    std::vector<std::string> warnings() const {
        const std::string start = "\x1b[33m[Kavri][WARN] ";
        const std::string end = "\x1b[0m";
        std::vector<std::string> messages;
        std::istringstream lines(buffer.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(start, 0) != 0 || line.size() < start.size() + end.size() ||
                line.compare(line.size() - end.size(), end.size(), end) != 0) {
                ADD_FAILURE() << "not a warning: " << line;
                continue;
            }
            messages.push_back(line.substr(start.size(), line.size() - start.size() - end.size()));
        }
        return messages;
    }

private:
    std::stringbuf buffer;
    std::streambuf* old;
};

}  // namespace Kavri::Testing
