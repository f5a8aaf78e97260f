/*
 * Exposes an Alembic exporter to Python as AlembicExporter with open, write_frame and close. open
 * turns a NumPy (N, 3) position array, one face index list and one particle index list per mesh
 * name, and optional per-mesh UV pairs into engine vectors. It copies the keyword settings into an
 * AlembicExportOptions and passes everything to AlembicExporter::open, returning that call's bool.
 * write_frame converts a new position array and hands it with its time to
 * AlembicExporter::writeFrame. The converters raise Python errors on bad shapes or mismatched
 * counts before the exporter sees any data.
 */
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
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
    // Rows are already known to be two-dimensional here, so only the width is left to check; (N,
    // 2) or (N, 4) input stops here.
    if (rows.shape(1) != 3) {
        throw std::runtime_error("global_positions must have shape (N, 3)");
    }
    // One Vector3d per row: a (4, 3) array gives four positions, and a (0, 3) array gives an empty
    // vector.
    std::vector<Vector3d> positions(static_cast<std::size_t>(rows.shape(0)));
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        // The array_t caster with forcecast has already turned integer or float32 input into
        // doubles, so each element reads as a double.
        positions[static_cast<std::size_t>(i)] = Vector3d(rows(i, 0), rows(i, 1), rows(i, 2));
    }
    return positions;
}

// NumPy's own error passes through when the element can't become an int32 array.
std::vector<std::int32_t> indicesOf(const py::handle& element) {
    // Wrapping with forcecast converts, for example, a Python list [0, 1, 2] or an int64 array
    // into an int32 array.
    const IndexArray array(py::reinterpret_borrow<py::object>(element));
    // A two-dimensional index array fails here with the same domain_error that positionsOf
    // documents.
    const auto values = array.unchecked<1>();
    std::vector<std::int32_t> indices(static_cast<std::size_t>(values.shape(0)));
    for (py::ssize_t i = 0; i < values.shape(0); ++i) {
        indices[static_cast<std::size_t>(i)] = values(i);
    }
    return indices;
}

// Formats a shape like a Python tuple: a 2-D (5, 3) array gives "(5, 3)", a 1-D array of 7 gives
// "(7,)", and a 0-D array gives "()".
std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        text += (axis == 0 ? "" : ", ") + std::to_string(array.shape(axis));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// One entry per mesh: None, or a pair of a (K, 2) array of values and one index per entry of
// the mesh's face list. Counts and ranges are the exporter's to check.
std::vector<std::optional<MeshUvs>> uvsOf(const std::optional<py::list>& uvs,
                                          std::size_t meshCount) {
    std::vector<std::optional<MeshUvs>> converted;
    // With no uvs argument the result is empty, not one empty entry per mesh.
    if (!uvs) {
        return converted;
    }
    // Entry m belongs to mesh m, so the list must be exactly as long as names.
    if (py::len(*uvs) != meshCount) {
        throw py::value_error("uvs has " + std::to_string(py::len(*uvs)) + " entries for " +
                              std::to_string(meshCount) + " names");
    }
    for (std::size_t m = 0; m < meshCount; ++m) {
        const py::handle entry = (*uvs)[m];
        const std::string where = "uvs[" + std::to_string(m) + "]";
        // A None entry keeps an empty placeholder, so later entries stay aligned with their
        // meshes.
        if (entry.is_none()) {
            converted.emplace_back();
            continue;
        }
        // Only a tuple or list of exactly two items is accepted; a NumPy array or any other
        // sequence is refused even if it has length 2.
        if (!(py::isinstance<py::tuple>(entry) || py::isinstance<py::list>(entry)) ||
            py::len(entry) != 2) {
            throw py::type_error(where + " must be None or a pair (values, indices)");
        }
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(entry);
        const Positions values(py::reinterpret_borrow<py::object>(pair[0]));
        // The shape is checked here instead of relying on unchecked<2>, so the error names the
        // entry, e.g. "uvs[1] values must have shape (K, 2), not (6,)".
        if (values.ndim() != 2 || values.shape(1) != 2) {
            throw py::value_error(where + " values must have shape (K, 2), not " +
                                  shapeText(values));
        }
        const IndexArray indices(py::reinterpret_borrow<py::object>(pair[1]));
        if (indices.ndim() != 1) {
            throw py::value_error(where + " indices must be one-dimensional, not of shape " +
                                  shapeText(indices));
        }
        MeshUvs uv;
        const auto rows = values.unchecked<2>();
        uv.values.resize(static_cast<std::size_t>(rows.shape(0)));
        for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
            // Each row becomes one two-component value in the same order as the array rows.
            uv.values[static_cast<std::size_t>(i)] = {rows(i, 0), rows(i, 1)};
        }
        uv.indices = indicesOf(indices);
        converted.emplace_back(std::move(uv));
    }
    return converted;
}

bool openArchive(AlembicExporter& exporter, const std::string& path,
                 const std::vector<std::string>& names, const Positions& globalPositions,
                 const py::list& globalIndices, const py::list& particleIndices, double startTime,
                 double frameTime, bool clockwise, bool velocities,
                 const std::optional<py::list>& uvs) {
    // Counts are compared before any array is read, so a length mismatch fails without converting
    // anything.
    if (names.size() != py::len(globalIndices) || names.size() != py::len(particleIndices)) {
        throw std::runtime_error(
            "names, global_indices_list, and particle_indices_list must have the same length");
    }
    const std::vector<Vector3d> positions = positionsOf(globalPositions);
    std::vector<std::vector<std::int32_t>> faces(names.size());
    std::vector<std::vector<std::int32_t>> particles(names.size());
    // Mesh m takes entry m of both index lists; a list item that cannot become a one-dimensional
    // int32 array aborts the whole call.
    for (std::size_t m = 0; m < names.size(); ++m) {
        faces[m] = indicesOf(globalIndices[m]);
        particles[m] = indicesOf(particleIndices[m]);
    }
    // Fields not set below keep AlembicExportOptions defaults.
    AlembicExportOptions options;
    options.startTime = startTime;
    options.frameTime = frameTime;
    options.clockwise = clockwise;
    options.velocities = velocities;
    // UVs are converted last, after positions and indices have passed their checks.
    options.uvs = uvsOf(uvs, names.size());
    return exporter.open(path, names, positions, faces, particles, options);
}

// Each frame's positions go through the same (N, 3) check as in open.
void writeFrame(AlembicExporter& exporter, const Positions& globalPositions, double time) {
    exporter.writeFrame(positionsOf(globalPositions), time);
}

}  // namespace

// py::kw_only makes start_time and everything after it keyword-only. The frame_time default comes
// from a default-constructed AlembicExportOptions, so Python callers and openArchive share one
// default.
void bindAlembicExporter(py::module_& m) {
    py::class_<AlembicExporter>(m, "AlembicExporter")
        .def(py::init<>())
        .def("open", &openArchive, py::arg("path"), py::arg("names"), py::arg("global_positions"),
             py::arg("global_indices"), py::arg("particle_indices"), py::kw_only(),
             py::arg("start_time") = 0.0, py::arg("frame_time") = AlembicExportOptions{}.frameTime,
             py::arg("clockwise") = false, py::arg("velocities") = false,
             py::arg("uvs") = py::none())
        .def("write_frame", &writeFrame, py::arg("global_positions"), py::arg("time"))
        .def("close", &AlembicExporter::close);
}

}  // namespace Kavri::Python
