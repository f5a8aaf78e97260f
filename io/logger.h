#pragma once

#include <string>

namespace Kavri {

// One coloured line per message on standard output, flushed at once.
class Logger {
public:
    Logger() = delete;

    static void log(const std::string& level, const std::string& colour,
                    const std::string& message);
    static void info(const std::string& message);
    static void warn(const std::string& message);
    static void error(const std::string& message);
};

}  // namespace Kavri
