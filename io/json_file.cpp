/*
 * Reads JSON files under a size cap and wraps parse failures with the path. Turns documents into
 * indented text after refusing non-finite numbers, and converts JSON numbers to int only when they
 * fit. requireFinite walks the whole tree recursively and builds a dotted path for its message.
 * The int helpers share requireIntRange, so every conversion reports the offending key in the same
 * way.
 */
#include "io/json_file.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/regular_file.h"
#include "io/atomic_file.h"

namespace Kavri::JsonFile {

namespace {

// The nearest whole numbers outside int, both exact as doubles.
constexpr double kBelowInt = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
// With a 32-bit int, kBelowInt is -2147483649 and kAboveInt is 2147483648.
constexpr double kAboveInt = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;

// Throws for the first number JSON can't hold, naming where it sits ("physics.gravity[1]").
void requireFinite(const ordered_json& value, const std::string& where) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        std::ostringstream message;
        message << "Cannot write \"" << where << "\": " << value.get<double>()
                << " is not a finite number";
        throw std::invalid_argument(message.str());
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // An empty path means the root, so top-level keys appear without a leading dot.
            requireFinite(member, where.empty() ? key : where + "." + key);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            requireFinite(value[i], where + "[" + std::to_string(i) + "]");
        }
    }
}

}  // namespace

json read(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    // Every status other than Read and TooLarge is reported as a failure to open.
    switch (RegularFile::read(path, kMaxFileBytes, bytes)) {
        case RegularFile::Status::Read:
            break;
        case RegularFile::Status::TooLarge:
            // Shifting by 20 divides by 1048576, rounding down, to state the cap in MiB.
            throw std::runtime_error("File too large: " + path + " (over " +
                                     std::to_string(kMaxFileBytes >> 20) + " MiB)");
        default:
            throw std::runtime_error("Could not open file: " + path);
    }
    try {
        // Parsing runs on the bytes already in memory, whose size was capped above.
        return json::parse(bytes.begin(), bytes.end());
    } catch (const json::parse_error& e) {
        throw std::runtime_error("Invalid JSON in " + path + ": " + e.what());
    }
}

std::string dump(const ordered_json& document) {
    requireFinite(document, "");
    // The output uses an indent of four spaces and keeps non-ASCII as UTF-8. Strict handling makes
    // invalid UTF-8 in a string throw instead of being replaced.
    return document.dump(4, ' ', false, ordered_json::error_handler_t::strict);
}

void write(const std::string& path, const std::string& text) {
    AtomicFile::writeText(path, text);
}

void requireIntRange(const json& value, const char* key) {
    bool fits = true;
    // Integers are read at 64 bits, so the comparison itself cannot overflow.
    if (value.is_number_unsigned()) {
        fits = value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()};
    } else if (value.is_number_integer()) {
        const std::int64_t i = value.get<std::int64_t>();
        fits = i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max();
    } else if (value.is_number_float()) {
        // Truncation is defined only when the result fits; NaN fails both tests.
        const double d = value.get<double>();
        // For example, 2147483647.9 fits and truncates to 2147483647, while 2147483648.0 fails.
        fits = d > kBelowInt && d < kAboveInt;
    }
    // Non-numbers pass this check, and toInt leaves them to get<int>() to reject.
    if (!fits) {
        throw std::out_of_range(std::string("\"") + key +
                                "\" is outside the integer range: " + value.dump());
    }
}

int toInt(const json& value, const char* key) {
    requireIntRange(value, key);
    return value.get<int>();
}

int intOr(const json& object, const char* key, int fallback) {
    if (!object.is_object()) {
        (void)object.value(key, fallback);  // the library's own error for a non-object
    }
    const auto it = object.find(key);
    // A present key is converted with a range check. Only an absent key takes the fallback.
    return it == object.end() ? fallback : toInt(*it, key);
}

double numberAt(const json& array, std::size_t i) {
    if (array.is_null() || (array.is_array() && i >= array.size())) {
        // A null array or an index past the end fails with the library's type error for a null
        // value instead of indexing out of range.
        return json().get<double>();
    }
    return array[i].get<double>();
}

Quaterniond toRotation(const json& array) {
    // Elements 0 to 3 fill x, y, z and w, and the quaternion is not normalised.
    Quaterniond q;
    q.x() = numberAt(array, 0);
    q.y() = numberAt(array, 1);
    q.z() = numberAt(array, 2);
    q.w() = numberAt(array, 3);
    return q;
}

}  // namespace Kavri::JsonFile
