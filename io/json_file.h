#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/vector_types.h"

namespace Kavri {

using nlohmann::json;
using nlohmann::ordered_json;

// File plumbing and number conversions shared by the preset and scene readers and writers.
namespace JsonFile {

// Presets and scenes hold settings and names, never geometry: a larger file is refused
// before it is read.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// Parses a whole regular file strictly. Throws std::runtime_error "Could not open file: <path>"
// (a directory, device, FIFO or socket included), "File too large: <path> ..." or
// "Invalid JSON in <path>: <parser message>".
json read(const std::string& path);

// Pretty text with 4-blank indentation, no trailing newline. JSON has no NaN or infinity:
// such a number throws std::invalid_argument naming its key. Invalid UTF-8 in a string throws
// the library's type_error 316.
std::string dump(const ordered_json& document);

// Replaces the file with `text` through a temporary file, so a failure leaves the old file
// whole. Throws std::runtime_error "Could not open file: <path>" (also for a target that is
// not a regular file) or "Could not write file: <path>".
void write(const std::string& path, const std::string& text);

// Throws std::out_of_range '"<key>" is outside the integer range: <value>' for a number no int
// holds, written as an integer or as a float; anything else passes (its conversion decides).
void requireIntRange(const json& value, const char* key);

// The library's int conversion (integers narrowed, floats truncated, booleans 0 or 1), except
// that a number outside the int range throws as requireIntRange does instead of wrapping or
// converting with undefined behaviour.
int toInt(const json& value, const char* key);

// `object`'s "key" as toInt reads it, or `fallback` when absent. Like the library's value(),
// an `object` that is not an object throws type_error 306.
int intOr(const json& object, const char* key, int fallback);

// Element i of a value read as an array of numbers, as the library's inserting subscript on
// a copy would give it without copying: past the end or in a null value the element reads as
// null (type_error 302); a value that is neither array nor null throws type_error 305.
double numberAt(const json& array, std::size_t i);

// A rotation stored as [x, y, z, w], each element read by numberAt; used unnormalised.
Quaterniond toRotation(const json& array);

}  // namespace JsonFile

}  // namespace Kavri
