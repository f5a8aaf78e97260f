#include "engine/obj_loader.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <filesystem>
#include <iostream>

namespace Kavri {

bool OBJLoader::load(const std::string& path, std::vector<Vector3d>& vertices,
                     std::vector<int>& indices) {
    // A directory opens as a stream that reads nothing, which the parser takes for an empty
    // mesh read successfully; refuse it as the unreadable file it is.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::cerr << "OBJ Error: " << path << " is a directory" << std::endl;
        return false;
    }
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(),
                                     nullptr, true, true);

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
