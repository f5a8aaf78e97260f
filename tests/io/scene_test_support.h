#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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

}  // namespace Kavri::Testing
