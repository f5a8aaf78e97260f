// kavri._alembic: reads the polygon meshes of Alembic archives as world-space animations.
// A module of its own, apart from _cloth_sdk_core, whose names stay as they are.

#include <cerrno>
#include <string>
#include <system_error>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "io/alembic/alembic_archive_reader.h"

namespace py = pybind11;
using Kavri::AlembicArchiveReader;
using Kavri::AnimatedMesh;

namespace {

// Allocates an (N, 3) float64 array and does not fill it. Each caller passes it through spanOf for
// AnimatedMesh to write the positions or velocities.
py::array_t<double> worldPoints(const AnimatedMesh& mesh) {
    return py::array_t<double>({static_cast<py::ssize_t>(mesh.vertexCount()), py::ssize_t{3}});
}

// Copies row by row into a (T, 3) array, so corner k of triangle i lands at out[3*i + k]; e.g.
// triangle 1, corner 2 is out[5]. An empty list gives a (0, 3) array.
py::array_t<std::int32_t> triangleArray(const std::vector<AnimatedMesh::Triangle>& triangles) {
    py::array_t<std::int32_t> array({static_cast<py::ssize_t>(triangles.size()), py::ssize_t{3}});
    std::int32_t* out = array.mutable_data();
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            out[3 * i + k] = triangles[i][k];
        }
    }
    return array;
}

// Negative indices are refused here rather than counted from the end, because casting them to
// size_t would wrap them to huge values. Indices that are too large are left to AnimatedMesh.
std::size_t sampleIndex(py::ssize_t index) {
    if (index < 0) {
        throw py::index_error("sample index " + std::to_string(index) + " is negative");
    }
    return static_cast<std::size_t>(index);
}

// size() counts every element, so for N vertices the span covers N*3 doubles in row-major order:
// x, y, z of vertex 0 first.
std::span<double> spanOf(py::array_t<double>& array) {
    return {array.mutable_data(), static_cast<std::size_t>(array.size())};
}

// A path that cannot be opened is an OSError with its errno, as open() would raise it.
void translateSystemError(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::system_error& e) {
        // Calling OSError with (errno, message) lets Python pick the subclass that matches the
        // errno, such as FileNotFoundError for ENOENT. Raising with the instance's own type keeps
        // that subclass.
        py::object error = py::reinterpret_steal<py::object>(
            PyObject_CallFunction(PyExc_OSError, "is", e.code().value(), e.what()));
        // When the call itself fails, Python already holds an error, and error_already_set passes
        // that error on.
        if (!error) {
            throw py::error_already_set();
        }
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
}

}  // namespace

PYBIND11_MODULE(_alembic, m) {
    m.doc() = "Reads the polygon meshes of Alembic (Ogawa) archives as world-space animations.";
    py::register_exception_translator(translateSystemError);

    py::class_<AnimatedMesh>(m, "AnimatedMesh",
                             "One polygon mesh of an Alembic archive as an animation in world "
                             "space. Made by read_alembic, not constructed directly.")
        .def_property_readonly(
            "path", &AnimatedMesh::path,
            "The mesh object's full path in the archive, such as \"/arm/armShape\".")
        .def_property_readonly(
            "triangles", [](const AnimatedMesh& mesh) { return triangleArray(mesh.triangles()); },
            "An (T, 3) int32 array of vertex indices, counter-clockwise seen from the front. "
            "Faces of more than three corners are split as OBJLoader splits them.")
        .def_property_readonly("vertex_count", &AnimatedMesh::vertexCount,
                               "The number of vertices of every sample.")
        .def_property_readonly(
            "times",
            [](const AnimatedMesh& mesh) {
                const auto& times = mesh.times();
                return py::array_t<double>(static_cast<py::ssize_t>(times.size()), times.data());
            },
            "A float64 array of the times in seconds, increasing, at which the mesh or a "
            "transform above it has a sample; one time for a mesh that never moves.")
        .def(
            "sample",
            [](const AnimatedMesh& mesh, py::ssize_t index) {
                py::array_t<double> out = worldPoints(mesh);
                // The index is checked before any sample is written into the fresh array.
                mesh.sample(sampleIndex(index), spanOf(out));
                return out;
            },
            py::arg("index"),
            "An (N, 3) float64 array of the world positions at times[index]: every transform "
            "above the mesh applied at its sample nearest that time. IndexError past times.")
        .def(
            "positions",
            [](const AnimatedMesh& mesh, double t) {
                py::array_t<double> out = worldPoints(mesh);
                mesh.positions(t, spanOf(out));
                return out;
            },
            py::arg("t"),
            "An (N, 3) float64 array of the world positions at time t (seconds): linear between "
            "the two samples around t, the first or last sample outside their span. ValueError "
            "for a time that is not finite.")
        .def_property_readonly(
            "uvs",
            [](const AnimatedMesh& mesh) {
                const auto& uvs = mesh.uvs();
                // The uvs are flattened row by row: u of row i at out[2*i], v at out[2*i + 1].
                py::array_t<double> array({static_cast<py::ssize_t>(uvs.size()), py::ssize_t{2}});
                double* out = array.mutable_data();
                for (std::size_t i = 0; i < uvs.size(); ++i) {
                    out[2 * i] = uvs[i][0];
                    out[2 * i + 1] = uvs[i][1];
                }
                return array;
            },
            "A (K, 2) float64 array of the texture coordinates (u, v) of the first sample, as "
            "stored in single precision; (0, 2) when the mesh has none per face corner or per "
            "vertex.")
        .def_property_readonly(
            "uv_indices", [](const AnimatedMesh& mesh) { return triangleArray(mesh.uvIndices()); },
            "An (T, 3) int32 array: for each corner of each of triangles, the row of uvs it "
            "takes; (0, 3) when the mesh has no uv.")
        .def_property_readonly("has_velocities", &AnimatedMesh::hasVelocities,
                               "Whether the mesh stores velocities (\".velocities\").")
        .def(
            "velocities",
            [](const AnimatedMesh& mesh, py::ssize_t index) {
                py::array_t<double> out = worldPoints(mesh);
                mesh.velocities(sampleIndex(index), spanOf(out));
                return out;
            },
            py::arg("index"),
            "An (N, 3) float64 array of the stored velocities (units per second) of the "
            "sample nearest times[index], in the mesh's own frame: the transforms above are "
            "not applied. IndexError past times, ValueError for a mesh without velocities.")
        .def("__repr__", [](const AnimatedMesh& mesh) {
            // A mesh with 8 vertices, 12 triangles and one sample reads as "<AnimatedMesh
            // /arm/armShape: 8 vertices, 12 triangles, 1 samples>".
            return "<AnimatedMesh " + mesh.path() + ": " + std::to_string(mesh.vertexCount()) +
                   " vertices, " + std::to_string(mesh.triangles().size()) + " triangles, " +
                   std::to_string(mesh.times().size()) + " samples>";
        });

    m.def(
        "read_alembic", [](const std::string& path) { return AlembicArchiveReader(path).meshes(); },
        py::arg("path"),
        "Reads every polygon mesh of the Alembic (Ogawa) archive at path, depth-first in file "
        "order, as a list of AnimatedMesh; an empty list when it holds none.\n\n"
        "Raises ValueError for a file that is not an Alembic archive, an HDF5 archive, a "
        "truncated or corrupt one, a directory, FIFO or device, and a mesh whose vertex count "
        "or faces change between samples; OSError for a path that cannot be opened.");
}
