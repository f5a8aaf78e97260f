/*
 * Writes each message as one line on standard output, wrapped in a colour escape and a closing
 * reset; info, warn and error choose green, yellow and red.
 */
#include "io/logger.h"

#include <iostream>

namespace Kavri {

void Logger::log(const std::string& level, const std::string& colour, const std::string& message) {
    std::cout << colour << "[Kavri]"
              << "[" << level << "] " << message << "\x1b[0m" << std::endl;
}

void Logger::info(const std::string& message) {
    log("INFO", "\x1b[32m", message);
}
void Logger::warn(const std::string& message) {
    log("WARN", "\x1b[33m", message);
}
void Logger::error(const std::string& message) {
    log("ERROR", "\x1b[31m", message);
}

}  // namespace Kavri
