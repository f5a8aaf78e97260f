#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/alembic_exporter.h"
#include "python/bindings.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

using Positions = py::array_t<double, py::array::forcecast>;
using IndexArray = py::array_t<std::int32_t, py::array::forcecast>;

// Rows of an (N, 3) array, read through its strides so views and transposes come out right.
// unchecked<2>() raises std::domain_error "array has incorrect number of dimensions: ...".
std::vector<Vector3d> positionsOf(const Positions& array) {
    const auto rows = array.unchecked<2>();
    if (rows.shape(1) != 3) {
        throw std::runtime_error("global_positions must have shape (N, 3)");
    }
    std::vector<Vector3d> positions(static_cast<std::size_t>(rows.shape(0)));
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        positions[static_cast<std::size_t>(i)] = Vector3d(rows(i, 0), rows(i, 1), rows(i, 2));
    }
    return positions;
}

// NumPy's own error passes through when the element can't become an int32 array.
std::vector<std::int32_t> indicesOf(const py::handle& element) {
    const IndexArray array(py::reinterpret_borrow<py::object>(element));
    const auto values = array.unchecked<1>();
    std::vector<std::int32_t> indices(static_cast<std::size_t>(values.shape(0)));
    for (py::ssize_t i = 0; i < values.shape(0); ++i) {
        indices[static_cast<std::size_t>(i)] = values(i);
    }
    return indices;
}

bool openArchive(AlembicExporter& exporter, const std::string& path,
                 const std::vector<std::string>& names, const Positions& globalPositions,
                 const py::list& globalIndices, const py::list& particleIndices) {
    if (names.size() != py::len(globalIndices) || names.size() != py::len(particleIndices)) {
        throw std::runtime_error(
            "names, global_indices_list, and particle_indices_list must have the same length");
    }
    const std::vector<Vector3d> positions = positionsOf(globalPositions);
    std::vector<std::vector<std::int32_t>> faces(names.size());
    std::vector<std::vector<std::int32_t>> particles(names.size());
    for (std::size_t m = 0; m < names.size(); ++m) {
        faces[m] = indicesOf(globalIndices[m]);
        particles[m] = indicesOf(particleIndices[m]);
    }
    return exporter.open(path, names, positions, faces, particles);
}

void writeFrame(AlembicExporter& exporter, const Positions& globalPositions, double time) {
    exporter.writeFrame(positionsOf(globalPositions), time);
}

}  // namespace

void bindAlembicExporter(py::module_& m) {
    py::class_<AlembicExporter>(m, "AlembicExporter")
        .def(py::init<>())
        .def("open", &openArchive, py::arg("path"), py::arg("names"), py::arg("global_positions"),
             py::arg("global_indices"), py::arg("particle_indices"))
        .def("write_frame", &writeFrame, py::arg("global_positions"), py::arg("time"))
        .def("close", &AlembicExporter::close);
}

}  // namespace Kavri::Python
