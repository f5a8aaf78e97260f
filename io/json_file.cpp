#include "io/json_file.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace Kavri::JsonFile {

json read(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) {
        throw std::runtime_error("Could not open file: " + path);
    }
    try {
        return json::parse(in);
    } catch (const json::parse_error& e) {
        throw std::runtime_error("Invalid JSON in " + path + ": " + e.what());
    }
}

std::string dump(const ordered_json& document) {
    return document.dump(4, ' ', false, ordered_json::error_handler_t::strict);
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        throw std::runtime_error("Could not open file: " + path);
    }
    out << text;
    out.close();
    if (out.fail()) {
        throw std::runtime_error("Could not write file: " + path);
    }
}

int toInt(const json& value, const char* key) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Truncation is defined only when the result fits; NaN fails both tests.
        if (!(d > -2147483649.0 && d < 2147483648.0)) {
            throw std::out_of_range(std::string("\"") + key +
                                    "\" is outside the integer range: " + value.dump());
        }
    }
    return value.get<int>();
}

int intOr(const json& object, const char* key, int fallback) {
    if (!object.is_object()) {
        (void)object.value(key, fallback);  // the library's own error for a non-object
    }
    const auto it = object.find(key);
    return it == object.end() ? fallback : toInt(*it, key);
}

double numberAt(const json& array, std::size_t i) {
    if (array.is_null() || (array.is_array() && i >= array.size())) {
        return json().get<double>();
    }
    return array[i].get<double>();
}

Quaterniond toRotation(const json& array) {
    Quaterniond q;
    q.x() = numberAt(array, 0);
    q.y() = numberAt(array, 1);
    q.z() = numberAt(array, 2);
    q.w() = numberAt(array, 3);
    return q;
}

}  // namespace Kavri::JsonFile
