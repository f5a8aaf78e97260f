#include "engine/obj_loader.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <istream>
#include <limits>
#include <streambuf>
#include <string_view>

#include "engine/regular_file.h"

namespace Kavri {

namespace {

// Lets the parser read the bytes already in memory, without a second copy.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(std::vector<std::uint8_t>& bytes) {
        char* begin = reinterpret_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The next blank-separated word of `line` from `at`, or an empty view at the end.
std::string_view nextWord(std::string_view line, std::size_t& at) {
    while (at < line.size() && isBlank(line[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) {
        ++at;
    }
    return line.substr(start, at - start);
}

// A plain decimal number: sign, digits with an optional fraction, optional exponent. The
// parser reads anything else ("nan", "inf", a word) as 0 without a word of warning.
bool isDecimal(std::string_view word) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < word.size() && isDigit(word[i])) {
            ++i;
        }
        return i - start;
    };
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < word.size() && word[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == word.size();
}

// The first run of digits in `word` whose value does not fit an int (the parser would wrap
// it into another, valid-looking index), or an empty view.
std::string_view oversizedNumber(std::string_view word) {
    constexpr std::uint64_t kIntMax = std::numeric_limits<int>::max();
    std::size_t i = 0;
    while (i < word.size()) {
        if (!isDigit(word[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::uint64_t value = 0;
        while (i < word.size() && isDigit(word[i])) {
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(word[i] - '0'),
                                            kIntMax + 1);
            ++i;
        }
        if (value > kIntMax) {
            return word.substr(start, i - start);
        }
    }
    return {};
}

// One pass over the text, line by line as the parser splits it, refusing what the parser
// would take silently or slowly: a coordinate that is not a number, a face index beyond the
// int range, and a face with more than kMaxPolygonVertices corners (the parser's polygon
// splitting takes time growing faster than the polygon's length).
bool checkText(std::string_view text, const std::string& path) {
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(begin, end - begin);
        // A CR LF pair ends one line, as in the parser.
        begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNumber;
        // The parser reads each line as a C string.
        line = line.substr(0, line.find('\0'));
        std::size_t at = 0;
        const std::string_view keyword = nextWord(line, at);
        if (keyword == "v") {
            for (int k = 0; k < 3; ++k) {
                const std::string_view word = nextWord(line, at);
                if (!word.empty() && !isDecimal(word)) {
                    std::cerr << "OBJ Error: vertex on line " << lineNumber << " of " << path
                              << " has a coordinate that is not a number: " << word << std::endl;
                    return false;
                }
            }
        } else if (keyword == "f") {
            std::size_t corners = 0;
            for (std::string_view word = nextWord(line, at); !word.empty();
                 word = nextWord(line, at)) {
                if (++corners > OBJLoader::kMaxPolygonVertices) {
                    std::cerr << "OBJ Error: face on line " << lineNumber << " of " << path
                              << " has more than " << OBJLoader::kMaxPolygonVertices << " vertices"
                              << std::endl;
                    return false;
                }
                const std::string_view number = oversizedNumber(word);
                if (!number.empty()) {
                    std::cerr << "OBJ Error: face index " << number << " on line " << lineNumber
                              << " of " << path << " is beyond the 32-bit range" << std::endl;
                    return false;
                }
            }
        }
    }
    return true;
}

// Reads the file for the parser, or says on standard error why not.
bool readText(const std::string& path, std::vector<std::uint8_t>& bytes) {
    switch (RegularFile::read(path, OBJLoader::kMaxFileBytes, bytes)) {
        case RegularFile::Status::Read:
            return true;
        case RegularFile::Status::CannotOpen:
            // The parser's own wording for a file it can't open.
            std::cerr << "OBJ Error: Cannot open file [" << path << "]\n" << std::endl;
            return false;
        case RegularFile::Status::NotRegular:
            std::cerr << "OBJ Error: " << path
                      << " is not a regular file (a directory, device, FIFO or socket)"
                      << std::endl;
            return false;
        case RegularFile::Status::TooLarge:
            std::cerr << "OBJ Error: " << path << " is larger than "
                      << OBJLoader::kMaxFileBytes / (1024 * 1024) << " MiB" << std::endl;
            return false;
        case RegularFile::Status::ReadFailed:
            break;
    }
    std::cerr << "OBJ Error: could not read " << path << std::endl;
    return false;
}

// Materials are never read, so the parser's note on each "usemtl" line says nothing.
std::string withoutMaterialNotes(const std::string& warn) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < warn.size()) {
        std::size_t end = warn.find('\n', begin);
        end = end == std::string::npos ? warn.size() : end + 1;
        const std::string_view line(warn.data() + begin, end - begin);
        if (!(line.starts_with("material [") && line.find("not found in .mtl") != line.npos)) {
            kept.append(line);
        }
        begin = end;
    }
    return kept;
}

}  // namespace

bool OBJLoader::load(const std::string& path, std::vector<Vector3d>& vertices,
                     std::vector<int>& indices) {
    std::vector<std::uint8_t> bytes;
    if (!readText(path, bytes) ||
        !checkText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   path)) {
        return false;
    }
    MemoryBuffer buffer(bytes);
    std::istream stream(&buffer);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    // No material reader: "mtllib" lines are skipped, so no other file is ever opened.
    const bool ok =
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, nullptr, true, true);
    warn = withoutMaterialNotes(warn);

    if (!warn.empty()) {
        std::cout << "OBJ Warning: " << warn << std::endl;
    }
    if (!err.empty()) {
        std::cerr << "OBJ Error: " << err << std::endl;
    }
    if (!ok) {
        return false;
    }

    // The parser passes through triangle indices that name no vertex (and negative relative
    // indices reaching before the first one); refuse the file rather than hand them on.
    const std::size_t vertexCount = attrib.vertices.size() / 3;
    for (const auto& shape : shapes) {
        for (const auto& index : shape.mesh.indices) {
            if (index.vertex_index < 0 ||
                static_cast<std::size_t>(index.vertex_index) >= vertexCount) {
                std::cerr << "OBJ Error: face index " << index.vertex_index
                          << " outside the vertex list of " << path << std::endl;
                return false;
            }
        }
    }

    // An overflowing coordinate parses as infinity and would poison every position it meets.
    for (std::size_t i = 0; i < 3 * vertexCount; ++i) {
        if (!std::isfinite(attrib.vertices[i])) {
            std::cerr << "OBJ Error: vertex " << i / 3 + 1
                      << " has a coordinate that is not a finite number in " << path << std::endl;
            return false;
        }
    }

    vertices.reserve(vertices.size() + vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        vertices.emplace_back(static_cast<double>(attrib.vertices[3 * i]),
                              static_cast<double>(attrib.vertices[3 * i + 1]),
                              static_cast<double>(attrib.vertices[3 * i + 2]));
    }
    for (const auto& shape : shapes) {
        for (const auto& index : shape.mesh.indices) {
            indices.push_back(index.vertex_index);
        }
    }
    return true;
}

}  // namespace Kavri
